// Every dialog with the keyboard alone, in the real web view: opened with
// Enter on its button, it takes the focus; 40 Tab and 40 Shift-Tab never
// leave it; Escape closes it and the focus is back on the button. Enter in
// the one-field dialogs does their main action.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { addWeeks, mapNow, mondayOf, openPlanning } from "./lib/ui_planning.mjs";
import { goTo } from "./lib/ui_home.mjs";
import { click, clickButton, type } from "./lib/ui_people.mjs";

const KEY = { Tab: "\uE004", Enter: "\uE007", Escape: "\uE00C", Shift: "\uE008" };
const week0 = addWeeks(mondayOf(), 1);

const parts = [
  { n: 1, section: "treasures", kind: "talk", title: "Discours", minutes: 10 },
  { n: 2, section: "apply", kind: "student", title: "Exposé", minutes: 3 },
  { n: 3, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
];

async function started() {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-keys-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    const people = d.getMap("people");
    for (const [id, first] of [["luc", "Luc"], ["paul", "Paul"]])
      people.set(id, { id, firstName: first, lastName: "Morel", gender: "M", status: "elder", privileges: ["prayer", "chairman", "publicTalk"], active: true, updatedAt: 1 });
    d.getMap("programs").set(week0, { weekOf: week0, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts } });
  });
  const app = await new App({ dataDir }).start();
  // Every focus that lands outside an open dialog is written down.
  await app.exec(`
    window.__strays = [];
    document.addEventListener("focusin", (e) => {
      if (document.querySelector("[role=dialog]") && !e.target.closest("[role=dialog]"))
        window.__strays.push(e.target.outerHTML.slice(0, 80));
    }, true);`);
  return app;
}

// One request per key or chord: the driver gives up with an "unknown error" on
// a long batch whose events a loaded machine is slow to dispatch.
async function keys(app, list) {
  for (const k of list) {
    const chord = Array.isArray(k) ? k : [k];
    const actions = [...chord.map((value) => ({ type: "keyDown", value })), ...[...chord].reverse().map((value) => ({ type: "keyUp", value }))];
    await app.wd("POST", app.s("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
  }
}

const times = (n, k) => Array.from({ length: n }, () => k);

// A short name for the focused element, and whether it is in the top dialog.
const focusNow = (app) =>
  app.exec(`
    const el = document.activeElement;
    const boxes = [...document.querySelectorAll("[role=dialog]")];
    const top = boxes[boxes.length - 1];
    return {
      inside: !!top && top.contains(el),
      marked: el.getAttribute("data-mark"),
      tag: el.tagName.toLowerCase(),
      text: (el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent || "").trim().slice(0, 40),
    };`);

// Focuses the first element matching `css` whose text is `text`, and marks it.
async function focusOpener(app, css, text) {
  const ok = await app.waitFor(() =>
    app.exec(
      `const [css, text] = arguments;
       const el = [...document.querySelectorAll(css)].find((e) => text === null || e.textContent.trim() === text);
       if (!el) return false;
       document.querySelectorAll("[data-mark]").forEach((e) => e.removeAttribute("data-mark"));
       el.setAttribute("data-mark", "opener");
       el.focus();
       return document.activeElement === el;`,
      [css, text ?? null],
    ),
  );
  assert.ok(ok, `no opener ${css} ${text}`);
}

const dialogTitle = (app) =>
  app.exec(`const b = [...document.querySelectorAll("[role=dialog]")].pop(); return b ? b.querySelector("h2").textContent : null;`);

// One dialog: opened with Enter, focus checked, Tab round, Escape, focus back.
// `first`: the tag of the control that takes the focus and a pattern of its text.
async function walk(app, { opener, title, first, back = true }) {
  await focusOpener(app, ...opener);
  await app.exec("window.__strays = []");
  await keys(app, [KEY.Enter]);
  await app.waitFor(async () => (await dialogTitle(app)) === title);
  const start = await app
    .waitFor(async () => {
      const f = await focusNow(app);
      return f.inside ? f : null;
    }, { timeout: 30000 })
    .catch(() => focusNow(app));
  assert.ok(start.inside, `${title}: focus left behind on ${JSON.stringify(start)}`);
  assert.equal(start.tag, first.tag, `${title}: focus on opening ${JSON.stringify(start)}`);
  assert.match(start.text, first.text, `${title}: focus on opening`);

  const seen = new Set();
  for (const step of [KEY.Tab, [KEY.Shift, KEY.Tab]]) {
    // Uneven batches, so that a dialog of any size is seen at several stops.
    for (const n of [7, 11, 13, 9]) {
      await keys(app, times(n, step));
      const f = await focusNow(app);
      assert.ok(f.inside, `${title}: Tab left the dialog for ${JSON.stringify(f)}`);
      seen.add(`${f.tag} ${f.text}`);
    }
  }
  assert.deepEqual(await app.exec("return window.__strays"), [], `${title}: focus went behind the dialog`);
  assert.ok(seen.size > 1, `${title}: Tab does not move`);

  await keys(app, [KEY.Escape]);
  await app.waitFor(async () => (await dialogTitle(app)) === null);
  if (back) {
    const f = await app
      .waitFor(async () => {
        const now = await focusNow(app);
        return now.marked === "opener" ? now : null;
      }, { timeout: 30000 })
      .catch(() => focusNow(app));
    assert.equal(f.marked, "opener", `${title}: focus not back on the opener but on ${JSON.stringify(f)}`);
  }
}

test("every dialog keeps the keyboard focus and gives it back", async () => {
  const app = await started();
  try {
    await goTo(app, "Personnes");
    for (const d of [
      { opener: ["[data-person-id]", null], title: "Luc Morel", first: { tag: "input", text: /^$/ } },
      { opener: ["button", "Ajouter"], title: "Nouvelle personne", first: { tag: "button", text: /^Proclamatrice/ } },
      { opener: ["button", "Importer"], title: "Importer des personnes", first: { tag: "button", text: /^Fermer$/ } },
      { opener: ["button", "Déclarer une absence"], title: "Déclarer une absence", first: { tag: "select", text: /^Choisir une personne…/ } },
    ])
      await walk(app, d);

    await openPlanning(app, week0);
    for (const d of [
      { opener: ["button", "Assigner automatiquement"], title: "Assigner automatiquement", first: { tag: "button", text: /^(Appliquer \d+ attributions?|Cette semaine)$/ } },
      { opener: ["button", "Pas de réunion ?"], title: "Semaine sans réunion d’assemblée", first: { tag: "input", text: /^Motif$/ } },
      { opener: ['[data-slot="mw.chairman"]', null], title: "Président", first: { tag: "input", text: /^Rechercher une personne$/ } },
    ])
      await walk(app, d);

    await goTo(app, "Partage");
    for (const title of ["Créer un espace partagé", "Rejoindre un espace"])
      await walk(app, { opener: ["button", title], title, first: { tag: "input", text: /^$/ } });
  } finally {
    await app.stop();
  }
});

test("Enter does the main action of the one-field dialogs", async () => {
  const app = await started();
  try {
    await openPlanning(app, week0);
    // The guest speaker: Enter in its field names him.
    await focusOpener(app, '[data-slot="we.speaker"]', null);
    await keys(app, [KEY.Enter]);
    await app.waitFor(async () => (await dialogTitle(app)) !== null);
    await app.exec(`document.querySelector("[data-guest]").focus()`);
    await keys(app, [..."Paul Durand"]);
    assert.equal(await app.exec(`return document.querySelector("[data-guest]").value`), "Paul Durand");
    await keys(app, [KEY.Enter]);
    await app.waitFor(async () => (await dialogTitle(app)) === null);
    const assignments = await app.waitFor(async () => {
      const m = await mapNow(app, "assignments");
      return m[`${week0}|we.speaker`] ? m : null;
    });
    assert.equal(assignments[`${week0}|we.speaker`].name, "Paul Durand");

    // The special week's reason: Enter saves it.
    await focusOpener(app, "button", "Pas de réunion ?");
    await keys(app, [KEY.Enter]);
    await app.waitFor(async () => (await focusNow(app)).text === "Motif");
    await keys(app, [..."Mémorial"]);
    await keys(app, [KEY.Enter]);
    await app.waitFor(async () => (await dialogTitle(app)) === null);
    const programs = await app.waitFor(async () => {
      const m = await mapNow(app, "programs");
      return m[week0]?.event === "Mémorial" ? m : null;
    });
    assert.equal(programs[week0].event, "Mémorial");
  } finally {
    await app.stop();
  }
});

// A real pointer press where the sidebar's « Planning » is: with a dialog
// open, that point is its overlay.
async function pressOnSidebar(app) {
  const at = await app.exec(`
    const b = [...document.querySelectorAll("nav button, aside button")].find((e) => e.textContent.trim() === "Planning");
    const r = b.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  await app.wd("POST", app.s("/actions"), {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", x: at.x, y: at.y, origin: "viewport" },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await app.wd("DELETE", app.s("/actions"));
}

const DISCARD = "Abandonner la saisie ?";
const typedNames = (app) =>
  app.exec(`return [...document.querySelectorAll("[role=dialog] label")]
    .filter((l) => ["Prénom", "Nom"].includes(l.firstElementChild?.textContent.trim()))
    .map((l) => l.querySelector("input").value);`);

test("a press outside the person editor or Escape: with a new person's names typed, asked, « Continuer la saisie » keeps them, « Abandonner » closes; with nothing typed, closed at once", async () => {
  const app = await started();
  try {
    await goTo(app, "Personnes");
    const leaves = [
      ["a press on the sidebar", () => pressOnSidebar(app)],
      ["Escape", () => keys(app, [KEY.Escape])],
    ];
    // Nothing typed: an existing person's editor closes at once, nothing asked.
    for (const [how, leave] of leaves) {
      await focusOpener(app, "[data-person-id=luc]", null);
      await keys(app, [KEY.Enter]);
      await app.waitFor(async () => (await dialogTitle(app)) === "Luc Morel");
      await leave();
      await app.waitFor(async () => (await dialogTitle(app)) === null).catch(async () =>
        assert.fail(`${how}: the editor with nothing typed is still open under « ${await dialogTitle(app)} »`),
      );
    }

    const newPerson = async () => {
      await clickButton(app, "Ajouter");
      await click(app, "[data-profile]");
      await type(app, "Prénom", "Luc");
      await type(app, "Nom", "Collé");
    };
    const asked = (how) => app.waitFor(async () => (await dialogTitle(app)) === DISCARD).catch(() => assert.fail(`${how}: nothing asked`));
    await newPerson();
    for (const [how, leave] of leaves) {
      await leave();
      await asked(how);
      // The answer that keeps the work has the focus.
      const f = await app.waitFor(async () => {
        const now = await focusNow(app);
        return now.inside && now.tag === "button" ? now : null;
      });
      assert.equal(f.text, "Continuer la saisie", how);
      await clickButton(app, "Continuer la saisie");
      await app.waitFor(async () => (await dialogTitle(app)) === "Nouvelle personne");
      assert.deepEqual(await typedNames(app), ["Luc", "Collé"], how);
    }
    // The question's own Escape keeps the work too.
    await keys(app, [KEY.Escape]);
    await asked("Escape");
    await keys(app, [KEY.Escape]);
    await app.waitFor(async () => (await dialogTitle(app)) === "Nouvelle personne");
    assert.deepEqual(await typedNames(app), ["Luc", "Collé"]);
    for (const [how, leave] of leaves) {
      if ((await dialogTitle(app)) === null) await newPerson();
      await leave();
      await asked(how);
      await clickButton(app, "Abandonner");
      await app.waitFor(async () => (await dialogTitle(app)) === null);
    }
    const people = await mapNow(app, "people");
    assert.deepEqual(Object.values(people).map((p) => `${p.firstName} ${p.lastName}`).sort(), ["Luc Morel", "Paul Morel"]);
  } finally {
    await app.stop();
  }
});
