// Walks every screen and dialog in both themes in a small window (1040×720)
// and fails on any text or control below the contrast bounds, any control
// whose edge (hovered too) or keyboard focus cannot be seen, any chosen option
// that is not told from the others, any focused control under a sticky bar,
// any box that is cut (unless a tooltip gives it whole), scrolls sideways or
// lies under another; then the screens at 1360×800 and 1600×1000. Long names
// and a long congregation name are on screen throughout.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, sleep } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { audit, focusFaults, hoverFaults, stickyFaults } from "./lib/readable.mjs";
import { chooseFile } from "./lib/ui_import.mjs";
import { addWeeks, click, clickText, mondayOf, openPlanning } from "./lib/ui_planning.mjs";
import { parts, slotKeys } from "../bench/lib/full_weeks.mjs";

const week = mondayOf();
const everything = [
  "chairman", "prayer", "treasuresTalk", "gems", "bibleReading", "studentPart", "assistant", "livingPart", "cbsConductor", "cbsReader",
  "weekendChairman", "publicTalk", "wtConductor", "wtReader", "attendant", "microphone", "av", "stage",
];
const people = [
  ["Jean", "Morel", "M", "elder", { pioneer: "regular" }],
  ["Léa", "Roy", "F", "publisher", { away: [{ from: week, to: addWeeks(week, 1), note: "vacances" }] }],
  ["Marc", "Dubois", "M", "ms", {}],
  ["Chloé", "Petit", "F", "unbaptized", {}],
  ["Hugo", "Durand", "M", "publisher", { active: false }],
  ["Inès", "Garcia", "F", "publisher", { pioneer: "continuousAuxiliary" }],
  // A long name borne by two people (father and son), so that importing it
  // again gives the longest warning of the import preview. The father's card
  // is the fullest: long name, information on two lines, dates, a badge.
  ["Jean-Baptiste", "Vandenberghe-Delacroix", "M", "elder", {
    pioneer: "continuousAuxiliary", away: [{ from: addWeeks(week, 2), to: addWeeks(week, 3), note: "" }],
  }],
  ["Jean-Baptiste", "Vandenberghe-Delacroix", "M", "publisher", {}],
  // Longer than a chip, a card's column or a picker's line can hold.
  ["Marie-Bernadette", "Krzyżanowski-Wiśniewska de Montmorency-Laval", "F", "publisher", {}],
];
// 55 characters: longer than the sidebar's line.
const congregationName = "Assemblée de Saint-Rémy-de-Provence et Mouriès-Alpilles";
// The last week before this one whose range is the longest kind of label
// ("30 novembre – 6 décembre"): a two-figure day, across two long month names.
const longWeek = (() => {
  for (let k = -1; ; k--) {
    const w = addWeeks(week, k);
    const [month, day] = [Number(w.slice(5, 7)), Number(w.slice(8, 10))];
    if ((month === 9 || month === 11) && day >= 25) return w;
  }
})();

let app;
let dir;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), "quorvel-readable-"));
  writeDoc(join(dir, "congregation.ydoc"), (d) => {
    d.getMap("settings").set("name", congregationName);
    const map = d.getMap("people");
    people.forEach(([firstName, lastName, gender, status, extra], i) => {
      const id = `p${i}`;
      map.set(id, { id, firstName, lastName, gender, status, privileges: everything, active: true, updatedAt: 1, ...extra });
    });
    const programs = d.getMap("programs");
    const assignments = d.getMap("assignments");
    for (let k = -2; k < 6; k++) {
      const w = addWeeks(week, k);
      programs.set(w, {
        weekOf: w, updatedAt: 1,
        midweek: { label: "", bibleReading: "Ésaïe 1-2", songs: [12, 34, 56], parts },
        weekend: { talkTitle: "Qui dirige le monde ?", wtTitle: "Restons vigilants" },
      });
      if (k === 3) programs.set(w, { weekOf: w, updatedAt: 1, event: "Assemblée régionale" });
      // Half of the slots filled, so that the board shows both kinds of chips.
      slotKeys.forEach((key, i) => {
        if ((i + k) % 2 === 0) assignments.set(`${w}|${key}`, { personId: `p${(i + k + 6) % 4}`, at: 1, by: "" });
      });
    }
    // The father's only part is in the long week: his card says when it was.
    if (!programs.has(longWeek)) {
      programs.set(longWeek, { weekOf: longWeek, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts } });
    }
    assignments.set(`${longWeek}|mw.prayerOpen`, { personId: "p6", at: 1, by: "" });
    // The longest name on the board and in this week's card on the home screen.
    for (const key of ["mw.chairman", "we.chairman"]) assignments.set(`${week}|${key}`, { personId: "p8", at: 1, by: "" });
  });
  writeFileSync(join(dir, "personnes.csv"), "Prénom,Nom,Sexe,Statut\nJean-Baptiste,Vandenberghe-Delacroix,M,Ancien\n");
  app = await new App({ dataDir: dir }).start();
  await app.waitFor(() => app.exec("return !!document.querySelector('#root').firstElementChild"));
});

after(async () => {
  await app?.stop();
  // The web view's own processes may still be writing there for a moment.
  if (dir) rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

async function resize(width, height) {
  await app.wd("POST", app.s("/window/rect"), { width, height });
  await app.waitFor(async () => (await app.exec("return [innerWidth, innerHeight]")).join() === `${width},${height}`);
}

async function theme(name) {
  await app.exec("localStorage.setItem('theme', arguments[0]); location.reload();", [name]);
  await app.waitFor(() =>
    app.exec("return document.documentElement.classList.contains('dark') === arguments[0] && !!document.querySelector('#root').firstElementChild", [name === "dark"]),
  );
}

// Lets animations end and fonts settle before reading styles.
const settle = () => app.execAsync("const done = arguments[0]; document.fonts.ready.then(() => setTimeout(done, 350));");

const faultsOf = [];
async function check(what, css) {
  // Each screen is looked at from its top, the header over its own content.
  await app.exec("const m = document.querySelector('main'); if (m) m.scrollTop = 0;");
  await settle();
  const found = [...(await audit(app, css)), ...(await hoverFaults(app, css)), ...(await focusFaults(app, css))];
  // Tab scrolled to the controls it met: back to the top for the next click.
  await app.exec("const m = document.querySelector('main'); if (m) m.scrollTop = 0;");
  found.push(...(await stickyFaults(app, css)));
  await app.exec("const m = document.querySelector('main'); if (m) m.scrollTop = 0;");
  if (found.length) faultsOf.push(`${what}:\n  ${found.join("\n  ")}`);
}

async function closeDialog() {
  await app.exec("document.querySelector('[role=dialog] [aria-label=\"Fermer\"]').click()");
  await app.waitFor(async () => (await app.exec("return document.querySelectorAll('[role=dialog]').length")) === 0);
}

async function dialog(what, open) {
  await open();
  await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog]').length === 1"));
  await check(what, "[role=dialog]");
  await closeDialog();
}

// A reload for the theme can redraw the sidebar between finding an entry and
// clicking it: the entry is found again.
async function nav(label) {
  for (let i = 0; ; i++) {
    try {
      return await clickText(app, label);
    } catch (e) {
      if (i >= 5 || !/stale element/.test(String(e.message))) throw e;
      await sleep(100);
    }
  }
}

async function walk(themeName, size) {
  const at = `${themeName} ${size}`;
  await nav("Aujourd’hui");
  await check(`${at} home`, "body");

  await openPlanning(app, week);
  await check(`${at} planning`, "body");
  // Each label of a week tile on one line, its range on two at most.
  const lines = await app.exec(`return [...document.querySelectorAll("[data-week] > span")].filter((e) => e.offsetParent && e.textContent)
    .map((e) => { const r = document.createRange(); r.selectNodeContents(e);
      return [e.textContent, new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size]; })`);
  for (const [label, n] of lines) if (n > 2) faultsOf.push(`${at} planning: the week tile text "${label}" takes ${n} lines`);
  await dialog(`${at} picker`, () => click(app, '[data-slot="mw.prayerClose"]'));
  await dialog(`${at} picker, everyone`, async () => {
    await click(app, '[data-slot="we.speaker"]');
    await click(app, "[data-everyone]");
  });
  await dialog(`${at} auto-assign`, async () => {
    await clickText(app, "Assigner automatiquement");
    await click(app, "[data-redo]");
    await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog] tbody tr, [role=dialog] [data-proposal]').length > 0"));
  });
  await dialog(`${at} special week`, () => clickText(app, "Pas de réunion ?"));

  await nav("Personnes");
  await app.waitFor(() => app.exec("return document.querySelectorAll('[data-person-id]').length > 0"));
  await check(`${at} people`, "body");
  for (const tab of ["Profil", "Attributions", "Disponibilités", "Contact"]) {
    await dialog(`${at} person editor, ${tab}`, async () => {
      await click(app, "[data-person-id=p1]");
      await clickText(app, tab);
    });
  }
  await dialog(`${at} new person`, () => clickText(app, "Ajouter"));
  await dialog(`${at} absence`, () => clickText(app, "Déclarer une absence"));
  await dialog(`${at} import`, () => clickText(app, "Importer"));
  await dialog(`${at} import preview`, async () => {
    await clickText(app, "Importer");
    await chooseFile(app, join(dir, "personnes.csv"));
    await app.waitFor(() => app.exec("return document.querySelectorAll('[data-import-preview] [data-import-action]').length > 0"));
  });
  await dialog(`${at} paste list`, async () => {
    await clickText(app, "Importer");
    await clickText(app, "Ou coller une simple liste de noms");
  });

  await nav("Publications");
  await check(`${at} publications`, "body");
  await nav("Partage");
  await check(`${at} sharing`, "body");
  await dialog(`${at} create space`, () => clickText(app, "Créer un espace partagé"));
  await dialog(`${at} join space`, () => clickText(app, "Rejoindre un espace"));

  await nav("Imprimer");
  await app.waitFor(() => app.exec("return document.querySelectorAll('.s140-sheet').length > 0"));
  await check(`${at} print, midweek`, "body");
  for (const kind of ["weekend", "duties"]) {
    await click(app, `select[aria-label="Programme"] option[value="${kind}"]`);
    await app.waitFor(() => app.exec("return !!document.querySelector('[data-monthly-list]')"));
    await check(`${at} print, ${kind}`, "body");
  }
  await nav("Réglages");
  await check(`${at} settings`, "body");
}

test("every screen and dialog is readable, whole and unclipped at 1040×720 in both themes", async () => {
  await resize(1040, 720);
  for (const name of ["light", "dark"]) {
    await theme(name);
    await walk(name, "1040×720");
  }
  assert.deepEqual(faultsOf, [], faultsOf.join("\n"));
});

for (const [width, height] of [[1360, 800], [1600, 1000]]) {
  test(`the screens stay whole at ${width}×${height}`, async () => {
    faultsOf.length = 0;
    await resize(width, height);
    await theme("light");
    await walk("light", `${width}×${height}`);
    await sleep(0);
    assert.deepEqual(faultsOf, [], faultsOf.join("\n"));
  });
}
