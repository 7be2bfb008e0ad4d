import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { bodyText, clickByText, texts } from "./lib/ui.mjs";

const SCREENS = ["Aujourd’hui", "Planning", "Personnes", "Publications", "Partage", "Imprimer", "Réglages"];
const newDir = () => mkdtempSync(join(tmpdir(), "quorvel-shell-"));
const shellReady = (app) => app.waitFor(() => app.exec("return !!document.querySelector('[data-testid=status-sync]')"));

test("an empty document shows the sidebar and its status lines", async () => {
  const app = await new App().start();
  try {
    await shellReady(app);
    const buttons = await texts(app, "nav button, aside button");
    for (const name of SCREENS) assert.ok(buttons.includes(name), `${name} in ${buttons}`);
    assert.equal(await app.exec("return document.querySelector('[data-testid=status-sync]').textContent"), "Partage désactivé");
    // The automation state arrives after the first drawing.
    const autoLine = () => app.exec("return document.querySelector('[data-testid=status-auto]').textContent");
    // The default build has no publications' address: it says it checks nothing.
    await app.waitFor(async () => (await autoLine()) === "Pas de vérification automatique").catch(() => {});
    assert.equal(await autoLine(), "Pas de vérification automatique");
  } finally {
    await app.stop();
  }
});

test("the theme follows local storage, then the system scheme", async () => {
  const dataDir = newDir();
  let app = await new App({ dataDir }).start();
  try {
    await shellReady(app);
    assert.equal(await app.exec("return document.documentElement.classList.contains('dark')"), false);
    // A mark on the old page tells when the reload has replaced it.
    await app.exec("window.__beforeReload = true; localStorage.setItem('theme', 'dark'); location.reload();");
    await app.waitFor(() => app.exec("return !window.__beforeReload && document.readyState === 'complete'"), { timeout: 30000 });
    await shellReady(app);
    assert.equal(await app.exec("return document.documentElement.classList.contains('dark')"), true);
  } finally {
    await app.stop();
  }
  // The choice is kept with the data folder across a restart.
  app = await new App({ dataDir }).start();
  try {
    await shellReady(app);
    assert.equal(await app.exec("return localStorage.getItem('theme')"), "dark");
    assert.equal(await app.exec("return document.documentElement.classList.contains('dark')"), true);
  } finally {
    await app.stop();
  }
  app = await new App({ env: { GTK_THEME: "Adwaita:dark" } }).start();
  try {
    await shellReady(app);
    // A dark GTK theme is the system's dark scheme for the web view.
    assert.equal(await app.exec("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    assert.equal(await app.exec("return document.documentElement.classList.contains('dark')"), true);
  } finally {
    await app.stop();
  }
});

test("a change made on the native side appears without a reload", async () => {
  const dataDir = newDir();
  const backup = join(dataDir, "other.ydoc");
  writeDoc(backup, (d) => d.getMap("settings").set("name", "Harvelin-Est"));
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, backup + "\n");
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    await shellReady(app);
    await app.exec("window.__marker = 1");
    assert.deepEqual(await app.invoke("backup_restore", {}), { ok: true, value: { people: 0, programs: 0, assignments: 0 } });
    await app.waitFor(async () => (await bodyText(app)).includes("Harvelin-Est"));
    assert.equal(await app.exec("return window.__marker"), 1);
  } finally {
    await app.stop();
  }
});

test("impossible dates in the document break no screen", async () => {
  const dataDir = newDir();
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("settings").set("midweekDay", 9);
    d.getMap("programs").set("2025-02-30", { weekOf: "2025-02-30", midweek: { parts: [{ n: 1, kind: "talk", minutes: "x" }] } });
    d.getMap("programs").set("abc", { weekOf: "abc", event: "assembly" });
    d.getMap("people").set("p1", {
      id: "p1", firstName: "Date", lastName: "Folle", gender: "M", privileges: ["chairman"],
      away: [{ from: "2025-13-45", to: "hier" }], updatedAt: "jamais",
    });
    d.getMap("assignments").set("2025-02-30|mw.chairman", { personId: "p1", at: "x" });
    d.getMap("assignments").set("nonsense", { personId: "p1" });
  });
  const app = await new App({ dataDir }).start();
  try {
    await shellReady(app);
    for (const name of SCREENS) {
      await clickByText(app, "nav button, aside button", name);
      await new Promise((r) => setTimeout(r, 250));
      const text = await bodyText(app);
      assert.ok(!text.includes("Cet écran a rencontré une erreur"), `${name}: ${text.slice(0, 300)}`);
      assert.ok(!text.includes("Impossible de charger"), name);
    }
    await app.screenshot("shell-bad-dates.png");
  } finally {
    await app.stop();
  }
});
