// The planning screen driven in the real program: manual programme, hand
// assignments, visiting speaker, automatic assignment, emptied weeks and
// special weeks, each read back from the native side's document.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, sleep } from "./lib/app.mjs";
import { loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { addWeeks, blankParts, click, clickText, count, dialogSettled, mapNow, mondayOf, openPlanning, text, typeInto } from "./lib/ui_planning.mjs";

const allPrivileges = [
  "chairman", "auxCounselor", "prayer", "treasuresTalk", "gems", "bibleReading", "studentPart", "assistant",
  "livingPart", "cbsConductor", "cbsReader", "weekendChairman", "publicTalk", "wtConductor", "wtReader",
  "attendant", "microphone", "av", "stage",
];

const brother = (id, last, privileges = allPrivileges) => ({
  id, firstName: id[0].toUpperCase() + id.slice(1), lastName: last, gender: "M", status: "elder", privileges, active: true,
});
const sister = (id, last) => ({
  id, firstName: id[0].toUpperCase() + id.slice(1), lastName: last, gender: "F", status: "publisher",
  privileges: ["studentPart", "assistant"], active: true,
});

const people = [
  brother("bob", "Arnaud", ["prayer", "attendant", "microphone"]),
  ...["adam", "marc", "paul", "jean", "luc", "noel", "remi", "tom", "yves", "hugo", "leo", "max"].map((id, i) => brother(id, `Frère${i}`)),
  ...["anne", "lea", "zoe", "iris", "rose", "mia"].map((id, i) => sister(id, `Sœur${i}`)),
];

const week0 = addWeeks(mondayOf(), 1);

async function startWith(fill) {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-planning-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    const map = d.getMap("people");
    for (const p of people) map.set(p.id, p);
    fill?.(d);
  });
  const app = await new App({ dataDir }).start();
  const info = await app.invoke("app_info", {});
  // The page signs its assignments with the user's name, else the device's.
  app.author = info.value.userName || info.value.deviceName;
  return app;
}

const waitDoc = (app, name, pred) => app.waitFor(async () => {
  const map = await mapNow(app, name);
  return pred(map) ? map : false;
});

test("a programme typed by hand for an empty week stores the blank template", async () => {
  const app = await startWith();
  try {
    await openPlanning(app, week0);
    assert.match(await text(app, "[data-card=midweek]"), /n’est pas encore importé/);
    assert.equal(await count(app, "[data-part]"), 0);
    await clickText(app, "Saisir le programme à la main");
    const programs = await waitDoc(app, "programs", (m) => m[week0]?.midweek);
    const midweek = programs[week0].midweek;
    assert.deepEqual(midweek, { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts });
    assert.equal(programs[week0].weekOf, week0);
    assert.equal(typeof programs[week0].updatedAt, "number");
    await app.waitFor(async () => (await count(app, "[data-part]")) === 8);
    // Part 4's student and householder chips, chairman, prayers, the weekend and duties.
    assert.equal(await count(app, "[data-slot]"), 26);
    assert.equal(await count(app, '[data-slot="mw.part.4.assistant"]'), 1);
    await app.screenshot("planning-manual.png");
  } finally {
    await app.stop();
  }
});

test("a slot assigned by hand, then cleared, and a visiting speaker by name", async () => {
  const app = await startWith((d) => {
    d.getMap("programs").set(week0, { weekOf: week0, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts } });
  });
  try {
    await openPlanning(app, week0);
    const key = `${week0}|mw.prayerOpen`;
    await click(app, '[data-slot="mw.prayerOpen"]');
    // Only people holding the prayer privilege are listed.
    await app.waitFor(async () => (await count(app, "[data-person]")) > 0);
    assert.equal(await count(app, "[data-person=anne]"), 0);
    assert.equal(await count(app, "[data-person=bob]"), 1);
    await click(app, "[data-person=bob]");
    const assigned = await waitDoc(app, "assignments", (m) => m[key]);
    assert.deepEqual(Object.keys(assigned[key]).sort(), ["at", "by", "personId"]);
    assert.equal(assigned[key].personId, "bob");
    assert.equal(assigned[key].by, app.author);
    assert.ok(app.author !== "");
    assert.ok(Math.abs(assigned[key].at - Date.now()) < 60_000);
    assert.match(await text(app, '[data-slot="mw.prayerOpen"]'), /Bob Arnaud/);
    // The saved file holds it too.
    const file = join(app.dataDir, "congregation.ydoc");
    await app.waitFor(() => mapJson(loadDoc(file), "assignments")[key]?.personId === "bob");

    // The same person is marked busy on the closing prayer.
    await click(app, '[data-slot="mw.prayerClose"]');
    await app.waitFor(async () => /déjà une partie/.test(await text(app, "[data-person=bob]")));
    await click(app, '[aria-label="Fermer"]');

    await click(app, '[data-slot="mw.prayerOpen"]');
    await clickText(app, "Retirer");
    await waitDoc(app, "assignments", (m) => !(key in m));
    assert.equal(await text(app, '[data-slot="mw.prayerOpen"]'), "À attribuer");

    const speaker = `${week0}|we.speaker`;
    await click(app, '[data-slot="we.speaker"]');
    await typeInto(app, "[data-guest]", "  Paul Durand, Lyon-Est  ");
    await clickText(app, "Valider");
    const withGuest = await waitDoc(app, "assignments", (m) => m[speaker]);
    assert.deepEqual(Object.keys(withGuest[speaker]).sort(), ["at", "by", "name"]);
    assert.equal(withGuest[speaker].name, "Paul Durand, Lyon-Est");
    assert.match(await text(app, '[data-slot="we.speaker"]'), /Paul Durand, Lyon-Est.*invité/);
    await app.screenshot("planning-hand.png");
  } finally {
    await app.stop();
  }
});

test("automatic assignment previewed then applied for four weeks, then two weeks emptied", async () => {
  const weeks = [0, 1, 2, 3].map((i) => addWeeks(week0, i));
  const app = await startWith((d) => {
    const programs = d.getMap("programs");
    for (const w of weeks) programs.set(w, { weekOf: w, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts } });
    d.getMap("assignments").set(`${weeks[2]}|we.speaker`, { name: "Orateur Invité", at: 1, by: "X" });
  });
  try {
    await openPlanning(app, week0);
    await click(app, "[data-auto]");
    await dialogSettled(app);
    const expected = await app.invoke("auto_assign", { req: { weeks, overwrite: false, apply: false } });
    assert.equal(expected.ok, true, expected.error);
    assert.ok(expected.value.length > 60, `only ${expected.value.length} proposals`);
    await app.waitFor(async () => (await count(app, "[data-proposal]")) === expected.value.length);
    const shownKeys = await app.exec("return [...document.querySelectorAll('[data-proposal]')].map((e) => e.dataset.proposal)");
    assert.deepEqual(shownKeys, expected.value.map((p) => p.key));
    assert.equal(await text(app, "[data-apply]"), `Appliquer ${expected.value.length} attributions`);
    // Nothing is written by the preview.
    assert.deepEqual(Object.keys(await mapNow(app, "assignments")), [`${weeks[2]}|we.speaker`]);
    await app.screenshot("planning-auto-preview.png");

    await click(app, "[data-apply]");
    await app.waitFor(async () => (await count(app, "[data-proposals]")) === 0);
    const written = await mapNow(app, "assignments");
    for (const p of expected.value) {
      assert.equal(written[p.key]?.personId, p.personId, p.key);
      assert.equal(written[p.key].auto, true);
    }
    // The board fills in: every proposal of the shown week shows a name.
    const inWeek0 = expected.value.filter((p) => p.key.startsWith(week0 + "|")).length;
    await app.waitFor(async () => (await count(app, "[data-slot]")) - (await count(app, "[data-slot].border-dashed")) === inWeek0);
    assert.equal(await count(app, "[data-slot].border-dashed"), 0);
    await app.screenshot("planning-auto-applied.png");

    // Empty weeks 3 and 4, one at a time, from the dialog.
    for (const w of [weeks[2], weeks[3]]) {
      await openPlanning(app, w);
      await click(app, "[data-auto]");
      await dialogSettled(app);
      await click(app, "[data-count='1']");
      await app.waitFor(() => app.exec(`return document.querySelector("[data-count='1']").getAttribute("aria-pressed") === "true"`));
      // The box keeps its value from one opening to the next.
      if (!(await app.exec("return document.querySelector('[data-redo]').checked"))) await click(app, "[data-redo]");
      await app.waitFor(() => app.exec("return document.querySelector('[data-redo]').checked"));
      const doomed = Object.keys(await mapNow(app, "assignments")).filter((k) => k.startsWith(w + "|")).length;
      await clickText(app, "Vider ces semaines");
      // Hand choices go too: the program asks first, naming how many.
      const question = await app.waitFor(() => app.wd("GET", app.s("/alert/text")).catch(() => null));
      assert.equal(question, `Vider ces semaines supprime ${doomed} attributions, y compris celles choisies à la main. Continuer ?`);
      await app.wd("POST", app.s("/alert/accept"), {});
      await waitDoc(app, "assignments", (m) => !Object.keys(m).some((k) => k.startsWith(w + "|")));
      // The dialog stays and proposes the emptied week again.
      await app.waitFor(async () => (await count(app, "[data-proposal]")) > 0);
      assert.ok(await count(app, `[data-proposal^="${w}|"]`) > 0);
      await clickText(app, "Annuler");
    }
    const after = await mapNow(app, "assignments");
    const weeksLeft = new Set(Object.keys(after).map((k) => k.split("|")[0]));
    assert.deepEqual([...weeksLeft].sort(), [weeks[0], weeks[1]]);
    assert.equal(Object.keys(after).length, expected.value.filter((p) => p.key < weeks[2]).length);
  } finally {
    await app.stop();
  }
});

test("a special week keeps only its duty slots, and its assignments come back once restored", async () => {
  const app = await startWith((d) => {
    d.getMap("programs").set(week0, { weekOf: week0, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts } });
    d.getMap("assignments").set(`${week0}|mw.chairman`, { personId: "adam", at: 1, by: "X" });
    d.getMap("assignments").set(`${week0}|du.mic1`, { personId: "bob", at: 1, by: "X" });
  });
  try {
    await openPlanning(app, week0);
    assert.equal(await count(app, "[data-slot]"), 26);
    await clickText(app, "Pas de réunion ?");
    await typeInto(app, "[data-event-input]", "  Mémorial  ");
    await clickText(app, "Enregistrer");
    const programs = await waitDoc(app, "programs", (m) => m[week0]?.event);
    assert.equal(programs[week0].event, "Mémorial");
    assert.deepEqual(programs[week0].midweek.parts, blankParts);
    await app.waitFor(async () => (await count(app, "[data-event-banner]")) === 1);
    const slots = await app.exec("return [...document.querySelectorAll('[data-slot]')].map((e) => e.dataset.slot)");
    assert.deepEqual(slots, ["du.attendant1", "du.attendant2", "du.mic1", "du.mic2", "du.av", "du.stage"]);
    assert.equal(await count(app, "[data-card=midweek], [data-card=weekend]"), 0);
    assert.match(await text(app, '[data-slot="du.mic1"]'), /B\. Arnaud/);
    assert.equal(await text(app, "[data-special]"), "Semaine spéciale");
    // The midweek assignment is kept in the document.
    assert.equal((await mapNow(app, "assignments"))[`${week0}|mw.chairman`].personId, "adam");
    // The automatic assignment proposes only duties for that week.
    const preview = await app.invoke("auto_assign", { req: { weeks: [week0], overwrite: false, apply: false } });
    assert.ok(preview.value.length > 0 && preview.value.every((p) => p.key.startsWith(`${week0}|du.`)));
    await app.screenshot("planning-special.png");

    await clickText(app, "Rétablir les réunions");
    await waitDoc(app, "programs", (m) => (m[week0].event ?? null) === null);
    await app.waitFor(async () => (await count(app, "[data-slot]")) === 26);
    assert.match(await text(app, '[data-slot="mw.chairman"]'), /Adam/);
  } finally {
    await app.stop();
  }
});
