// Closing the window while changes could not be saved asks first, in a
// native window answered here through the automation dialog answers; exports
// say what they wrote or why they could not, one save dialog per click.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { App, alive, sleep } from "./lib/app.mjs";
import { askClose, heldFields, newDir, readLog, startAnswered, startFor, typeAndStay } from "./lib/held_fields.mjs";
import { loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { goTo, leaveField, text, typeOver, waitSaved } from "./lib/ui_home.mjs";
import { click, clickButton } from "./lib/ui_people.mjs";

const QUESTION = /^Les dernières modifications n’ont pas pu être enregistrées : (.+)\. Quitter quand même \?$/;

test("closing with a failed save asks; Annuler keeps the window, Quitter leaves", async () => {
  const { dataDir, answers, app } = await startAnswered("close");
  const pid = app.pid();
  const file = join(dataDir, "congregation.ydoc");
  // The document's place taken by a folder: every save fails, even for
  // root. The name typed then stays unsaved.
  const renameWhileSavesFail = async (name) => {
    rmSync(file);
    mkdirSync(file);
    await typeOver(app, "[data-testid=congregation-name]", name);
    await leaveField(app);
    await app.waitFor(async () => (await text(app, "[data-testid=status-save]")) === "Modifications non enregistrées", { timeout: 30000 });
  };
  try {
    await goTo(app, "Réglages");
    await typeOver(app, "[data-testid=congregation-name]", "Avant");
    await leaveField(app);
    await waitSaved(app, "settings", (m) => m.name === "Avant");

    await renameWhileSavesFail("Pendant");

    writeFileSync(answers, "Annuler\n");
    await askClose(app);
    const asked = await app.waitFor(() => readLog(answers).find((e) => e.kind === "question"));
    assert.match(asked.text, QUESTION);
    assert.deepEqual(asked.buttons, ["Annuler", "Quitter"]);
    await sleep(1500);
    assert.ok(alive(pid), "the program ended after Annuler");
    assert.equal(await text(app, "[data-testid=status-save]"), "Modifications non enregistrées");

    // The folder usable again: the change kept in the window reaches the disk.
    rmSync(file, { recursive: true });
    const settings = await waitSaved(app, "settings", (m) => m.name === "Pendant");
    assert.equal(settings.name, "Pendant");
    await app.waitFor(async () => (await text(app, "[data-testid=status-save]")) === null, { timeout: 30000 });

    // Failing again, Quitter ends the program.
    await renameWhileSavesFail("Après");
    writeFileSync(answers, "Quitter\n");
    await askClose(app);
    await app.waitFor(() => !alive(pid), { timeout: 30000 });
    const questions = readLog(answers).filter((e) => e.kind === "question");
    assert.equal(questions.length, 2);
  } finally {
    await app.stop();
  }
});

// An edit, the folder turning unwritable before its delayed save, and a close
// at once: either the question comes or the edit was saved before.
test("a close right after an edit never loses it without the question", async () => {
  for (const delay of [0, 100, 300, 550]) {
    const { dataDir, answers, app } = await startAnswered(`close-race-${delay}`, "Annuler\n");
    const pid = app.pid();
    const file = join(dataDir, "congregation.ydoc");
    // What was saved last stays aside; a folder in the document's place makes
    // every save fail, even for root.
    const aside = join(dataDir, "saved-before.ydoc");
    const edit = `Pendant ${delay}`;
    try {
      await goTo(app, "Réglages");
      await typeOver(app, "[data-testid=congregation-name]", "Avant");
      await leaveField(app);
      await waitSaved(app, "settings", (m) => m.name === "Avant");

      const block = () => {
        renameSync(file, aside);
        mkdirSync(file);
      };
      await typeOver(app, "[data-testid=congregation-name]", edit);
      if (delay === 0) {
        // The edit leaves the field and the window closes in the same turn
        // of the page.
        block();
        try {
          await app.exec("document.activeElement.blur(); setTimeout(() => window.close(), 0)");
        } catch {}
      } else {
        await leaveField(app);
        await sleep(delay);
        block();
        await askClose(app);
      }

      const outcome = await app.waitFor(() => (readLog(answers).some((e) => e.kind === "question") ? "asked" : !alive(pid) ? "ended" : null), { timeout: 30000 });
      if (outcome === "ended") {
        assert.equal(mapJson(loadDoc(aside), "settings").name, edit, `closed ${delay} ms after the edit without the question, and the edit is lost`);
        continue;
      }
      const asked = readLog(answers).find((e) => e.kind === "question");
      assert.match(asked.text, QUESTION);
      // Annuler keeps the program and the edit, saved once the folder is writable.
      await sleep(1500);
      assert.ok(alive(pid), "the program ended after Annuler");
      await app.waitFor(async () => (await text(app, "[data-testid=status-save]")) === "Modifications non enregistrées", { timeout: 30000 });
      rmSync(file, { recursive: true });
      await waitSaved(app, "settings", (m) => m.name === edit);
      assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 1);
    } finally {
      await app.stop();
    }
  }
});

test("text typed in a field and not left is saved when the window closes at once", async () => {
  const closes = [
    ["the page's own close", askClose],
    ["the driver's close", (app) => app.wd("DELETE", app.s("/window")).catch(() => {})],
  ];
  for (const field of heldFields) {
    for (const [how, close] of closes) {
      const { dataDir, answers, app } = await startFor(field, "close-held");
      const pid = app.pid();
      try {
        const typed = await typeAndStay(app, field, field.name);
        await close(app);
        await app.waitFor(() => !alive(pid), { timeout: 30000 });
        assert.deepEqual(field.saved(dataDir), typed, `${field.name}, ${how}`);
        assert.deepEqual(readLog(answers), [], `${field.name}, ${how}`);
      } finally {
        await app.stop();
      }
    }
  }
});

test("text typed and not left, the folder failing at once: the question, then Annuler keeps it", async () => {
  for (const field of heldFields.filter((f) => !f.device)) {
    const { dataDir, answers, app } = await startFor(field, "close-held-fail", "Annuler\n");
    const pid = app.pid();
    const file = join(dataDir, "congregation.ydoc");
    try {
      const typed = await typeAndStay(app, field, field.name);
      // A folder in the document's place: every save fails, even for root.
      rmSync(file);
      mkdirSync(file);
      await askClose(app);

      const asked = await app.waitFor(() => readLog(answers).find((e) => e.kind === "question"), { timeout: 30000 });
      assert.match(asked.text, QUESTION, field.name);
      await sleep(1500);
      assert.ok(alive(pid), `${field.name}: the program ended after Annuler`);
      await app.waitFor(async () => (await text(app, "[data-testid=status-save]")) === "Modifications non enregistrées", { timeout: 30000 });

      rmSync(file, { recursive: true });
      await app.waitFor(() => isDeepStrictEqual(field.saved(dataDir), typed), { timeout: 30000 });
      assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 1, field.name);
    } finally {
      await app.stop();
    }
  }
});

const LATE = "TVL n’a pas fini de prendre en compte ce qui vient d’être saisi. Quitter maintenant peut le perdre.";

test("a page that never answers: the user is asked whether to wait, and leaving ends the program", async () => {
  const hangs = [
    // Its resolve kept reachable, as a send the native side never answers.
    ["its close work never ends", "window.__QUORVEL__.beforeClose = () => new Promise((resolve) => (window.heldOpen = resolve)); setTimeout(() => window.close(), 0)"],
    // Stuck from the moment it is asked: a loop started beside window.close()
    // could start before the close has left the page, and no close would come.
    ["it is stuck in a loop", "window.__QUORVEL__.beforeClose = () => { for (;;); }; setTimeout(() => window.close(), 0)"],
  ];
  for (const [how, script] of hangs) {
    const { answers, app } = await startAnswered("close-hung", "Attendre\nQuitter quand même\n");
    const pid = app.pid();
    try {
      await app.exec(script);
      await app.waitFor(() => !alive(pid), { timeout: 40000 }).catch(() => assert.fail(`the program is still running when ${how}`));
      const asked = readLog(answers);
      assert.deepEqual(
        asked.map((e) => [e.kind, e.text, e.buttons]),
        Array(2).fill(["question", LATE, ["Attendre", "Quitter quand même"]]),
        how,
      );
    } finally {
      await app.stop();
    }
  }
});

test("a saved document closes without a question", async () => {
  const { answers, app } = await startAnswered("close-saved");
  try {
    await goTo(app, "Réglages");
    await typeOver(app, "[data-testid=congregation-name]", "Saved");
    await leaveField(app);
    await waitSaved(app, "settings", (m) => m.name === "Saved");
    await app.closeWindow();
    assert.deepEqual(readLog(answers), []);
  } finally {
    await app.stop();
  }
});

test("exports tell what they wrote or why they could not, one dialog per click", async () => {
  const dataDir = newDir("exports");
  const answers = join(dataDir, "answers.txt");
  const out = newDir("exports-out");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("luc", { id: "luc", firstName: "Luc", lastName: "Morel", gender: "M", status: "publisher", privileges: [], active: true });
  });
  const target = join(out, "personnes.csv");
  // A folder in the file's place: the write fails, even for root.
  const blocked = join(out, "bloque.csv");
  mkdirSync(blocked);
  writeFileSync(answers, `${target}\n${blocked}\n${blocked}\n${target}\n`);
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  const notice = (css) => app.exec(`const e = document.querySelector(arguments[0]); return e ? [e.getAttribute("role"), e.textContent] : null`, [css]);
  try {
    await goTo(app, "Personnes");
    await clickButton(app, "Exporter");
    assert.deepEqual(await app.waitFor(() => notice("[data-testid=export-notice]")), ["status", "Liste enregistrée : personnes.csv"]);
    assert.ok(readFileSync(target, "utf8").includes("Luc;Morel"));

    await clickButton(app, "Exporter");
    const failed = await app.waitFor(async () => {
      const n = await notice("[data-testid=export-notice]");
      return n?.[0] === "alert" ? n : null;
    });
    // The native side's own text, shown as it came.
    const direct = await app.invoke("save_text", { name: "x.csv", filter: "Tableur CSV", ext: "csv", content: "" });
    assert.equal(direct.ok, false);
    assert.equal(failed[1], direct.error);
    assert.ok(failed[1] !== "");

    // Two clicks before the interface draws again: one dialog.
    rmSync(target);
    const before = readLog(answers).length;
    await app.exec(`const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === "Exporter"); b.click(); b.click();`);
    await app.waitFor(() => existsSync(target));
    await app.waitFor(async () => (await notice("[data-testid=export-notice]"))?.[0] === "status");
    await sleep(1000);
    assert.equal(readLog(answers).length, before + 1);

    // The backup: its path on success, the native side's text on failure.
    writeFileSync(answers, `${join(out, "copie.ydoc")}\n${blocked}\n`);
    await goTo(app, "Réglages");
    await clickButton(app, "Exporter une sauvegarde");
    await app.waitFor(async () => (await text(app, "[data-testid=backup-path]")) === `Sauvegarde enregistrée : ${join(out, "copie.ydoc")}`);
    await clickButton(app, "Exporter une sauvegarde");
    const error = await app.waitFor(() => text(app, "[data-testid=backup-error]"));
    assert.ok(error !== "" && !error.startsWith("Sauvegarde"));
    // The path of the export before it is no longer said saved beside the failure.
    assert.equal(await text(app, "[data-testid=backup-path]"), null);
  } finally {
    await app.stop();
  }
});

test("the opener's failures read in French, with the system's text", async () => {
  const dataDir = newDir("opener");
  const answers = join(dataDir, "answers.txt");
  const out = newDir("opener-out");
  const copy = join(out, "copie.ydoc");
  writeFileSync(answers, `${copy}\n`);
  // A system with no application at all: its lists point at an empty folder
  // (the settings schemas, which the toolkit cannot start without, stay).
  const noApps = newDir("no-apps");
  const env = {
    QUORVEL_DIALOG_ANSWERS: answers,
    XDG_DATA_DIRS: noApps,
    XDG_DATA_HOME: noApps,
    XDG_CONFIG_HOME: noApps,
    XDG_CONFIG_DIRS: noApps,
    GSETTINGS_SCHEMA_DIR: "/usr/share/glib-2.0/schemas",
  };
  const app = await new App({ dataDir, env }).start();
  try {
    await goTo(app, "Réglages");
    await clickButton(app, "Exporter une sauvegarde");
    await app.waitFor(async () => (await text(app, "[data-testid=backup-path]")) === `Sauvegarde enregistrée : ${copy}`);

    // The copy, opened as a file: nothing handles its kind.
    const opened = await app.invoke("open_path", { path: copy });
    assert.deepEqual(opened, {
      ok: false,
      error: "Aucune application n’est installée pour ouvrir ce type de fichier (No application is registered as handling this file)",
    });

    // The copy deleted since, then shown from its path.
    rmSync(copy);
    await app.exec(`[...document.querySelectorAll("[data-testid=backup-path] button")][0].click()`);
    assert.equal(
      await app.waitFor(() => text(app, "[data-testid=backup-error]")),
      `Impossible d’afficher ${copy} : Fichier ou dossier introuvable (Aucun fichier ou dossier de ce nom)`,
    );

    // The backups folder: nothing opens folders.
    await clickButton(app, "Ouvrir le dossier");
    await app.waitFor(
      async () =>
        (await text(app, "[data-testid=backup-error]")) ===
        "Aucune application n’est installée pour ouvrir les dossiers (No application is registered as handling this file)",
    );
  } finally {
    await app.stop();
  }
});
