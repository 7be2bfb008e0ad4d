// A form filled but not added, at the window's close: the user is asked, and
// each answer keeps or drops the typed work as it says.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, alive } from "./lib/app.mjs";
import { askClose, docFile, newDir, readLog, startAnswered } from "./lib/held_fields.mjs";
import { loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { goTo } from "./lib/ui_home.mjs";
import { click, clickButton, field, find, setValue, type, typeInto } from "./lib/ui_people.mjs";

const AWAY = "L’absence saisie n’a pas été ajoutée. L’ajouter avant de quitter ?";
// Bounds against a hang, never a measure of speed.
const ENDS_WITHIN = 60000;
const ASKED_WITHIN = 30000;

const jean = { id: "jean", firstName: "Jean", lastName: "Roy", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1 };
const stored = (dataDir) => mapJson(loadDoc(docFile(dataDir)), "people").jean.away ?? [];

function startWithJean(tag, firstAnswers) {
  const dataDir = newDir(tag);
  writeDoc(docFile(dataDir), (d) => d.getMap("people").set("jean", jean));
  return startAnswered(tag, firstAnswers, dataDir);
}

// « Déclarer une absence » with a person, two dates and a reason, not added.
async function declareAway(app) {
  await goTo(app, "Personnes");
  await clickButton(app, "Déclarer une absence");
  await setValue(app, "Qui ?", "jean");
  await setValue(app, "Du", "2030-07-01");
  await setValue(app, "Au", "2030-07-15");
  await type(app, "Motif (facultatif)", "Vacances à la mer");
}

const ended = (app, pid, what) =>
  app.waitFor(() => !alive(pid), { timeout: ENDS_WITHIN }).catch(() => assert.fail(`${what}: the program is still running`));

test("« Déclarer une absence » filled at the window's close: asked; Annuler keeps it, Enregistrer adds it, Ne pas enregistrer drops it", async () => {
  {
    const { dataDir, answers, app } = await startWithJean("close-away", "Annuler\n");
    try {
      const pid = app.pid();
      await declareAway(app);
      await askClose(app);
      const asked = await app.waitFor(() => readLog(answers).find((e) => e.kind === "question"), { timeout: ASKED_WITHIN });
      assert.equal(asked.text, AWAY);
      assert.deepEqual(asked.buttons, ["Annuler", "Ne pas enregistrer", "Enregistrer"]);
      // The form as it was, nothing added, the program still there.
      const reason = await field(app, "Motif (facultatif)");
      assert.equal(await app.exec("return arguments[0].value", [reason]), "Vacances à la mer");
      assert.ok(alive(pid), "the program ended after Annuler");
      assert.deepEqual(stored(dataDir), []);

      writeFileSync(answers, "Enregistrer\n");
      await askClose(app);
      await ended(app, pid, "Enregistrer");
      assert.deepEqual(stored(dataDir), [{ from: "2030-07-01", to: "2030-07-15", note: "Vacances à la mer" }]);
      assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 2);
    } finally {
      await app.stop();
    }
  }
  {
    const { dataDir, answers, app } = await startWithJean("close-away-drop", "Ne pas enregistrer\n");
    try {
      const pid = app.pid();
      await declareAway(app);
      await askClose(app);
      await ended(app, pid, "Ne pas enregistrer");
      assert.deepEqual(readLog(answers).map((e) => e.text), [AWAY]);
      assert.deepEqual(stored(dataDir), []);
    } finally {
      await app.stop();
    }
  }
});

// The person editor: Jean opened, an absence typed on its tab, then the
// Contact tab and the mobile changed there.
const MOBILE = "06 12 34 56 78";
const AWAY_PROBLEM = "Indiquez les dates « Du » et « Au » de l’absence.";
const storedJean = (dataDir) => mapJson(loadDoc(docFile(dataDir)), "people").jean;
async function openJean(app) {
  await goTo(app, "Personnes");
  await click(app, "[data-person-id=jean]");
}
async function editorAway(app, { from, to, note }) {
  await click(app, "[data-tab=availability]");
  await setValue(app, "Du", from);
  if (to) await setValue(app, "Au", to);
  if (note) await type(app, "Motif (facultatif)", note);
}
async function mobileElsewhere(app) {
  await click(app, "[data-tab=contact]");
  await type(app, "Mobile", MOBILE);
}
const valueOf = async (app, label) => app.exec("return arguments[0].value", [await field(app, label)]);
const problemShown = (app) => app.exec("return document.querySelector('[data-form-problem]')?.textContent ?? null");
const editorTab = (app) => app.exec("return document.querySelector('[role=dialog] [role=tab][aria-selected=true]')?.dataset.tab ?? null");

test("an absence typed in the person editor, then the Contact tab and the mobile changed, at the window's close: asked; Annuler keeps it as typed, Enregistrer with a date missing keeps the window on its error, Enregistrer adds it", async () => {
  const { dataDir, answers, app } = await startWithJean("close-editor-away", "Annuler\n");
  try {
    const pid = app.pid();
    await openJean(app);
    await editorAway(app, { from: "2030-07-01", to: "2030-07-15", note: "Vacances à la mer" });
    await mobileElsewhere(app);
    await askClose(app);
    const asked = await app.waitFor(() => readLog(answers).find((e) => e.kind === "question"), { timeout: ASKED_WITHIN });
    assert.equal(asked.text, AWAY);
    // The mobile is written; the absence waits for the answer, as typed on its tab.
    await app.waitFor(() => storedJean(dataDir).phone === MOBILE, { timeout: ASKED_WITHIN });
    assert.ok(alive(pid), "the program ended after Annuler");
    assert.deepEqual(stored(dataDir), []);
    await click(app, "[data-tab=availability]");
    assert.deepEqual(
      [await valueOf(app, "Du"), await valueOf(app, "Au"), await valueOf(app, "Motif (facultatif)")],
      ["2030-07-01", "2030-07-15", "Vacances à la mer"],
    );

    // « Au » emptied: Enregistrer cannot add it; the window stays on the form and its error.
    await setValue(app, "Au", "");
    await click(app, "[data-tab=contact]");
    writeFileSync(answers, "Enregistrer\n");
    await askClose(app);
    await app.waitFor(async () => (await problemShown(app)) === AWAY_PROBLEM, { timeout: ASKED_WITHIN });
    assert.equal(await editorTab(app), "availability");
    assert.ok(alive(pid), "the program ended with an absence it could not add");
    assert.deepEqual(stored(dataDir), []);
    assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 2);

    await setValue(app, "Au", "2030-07-15");
    writeFileSync(answers, "Enregistrer\n");
    await askClose(app);
    await ended(app, pid, "Enregistrer");
    assert.deepEqual(stored(dataDir), [{ from: "2030-07-01", to: "2030-07-15", note: "Vacances à la mer" }]);
    assert.equal(storedJean(dataDir).phone, MOBILE);
  } finally {
    await app.stop();
  }
});

test("the person editor's Enregistrer: an absence with a date missing keeps the editor on its error, a complete one goes with the person; then Ne pas enregistrer at the close drops an absence typed, the mobile kept", async () => {
  const { dataDir, answers, app } = await startWithJean("close-editor-save", "Ne pas enregistrer\n");
  try {
    const pid = app.pid();
    await openJean(app);
    await editorAway(app, { from: "2030-07-01" });
    await mobileElsewhere(app);
    await click(app, "[role=dialog] button", "Enregistrer");
    await app.waitFor(async () => (await problemShown(app)) === AWAY_PROBLEM);
    assert.equal(await editorTab(app), "availability");
    await setValue(app, "Au", "2030-07-15");
    await type(app, "Motif (facultatif)", "Vacances à la mer");
    await click(app, "[role=dialog] button", "Enregistrer");
    await app.waitFor(() => app.exec("return document.querySelector('[role=dialog] [role=tablist]') === null"));
    await app.waitFor(() => stored(dataDir).length === 1 && storedJean(dataDir).phone === MOBILE, { timeout: ASKED_WITHIN });
    assert.deepEqual(stored(dataDir), [{ from: "2030-07-01", to: "2030-07-15", note: "Vacances à la mer" }]);

    await openJean(app);
    await editorAway(app, { from: "2031-01-05", to: "2031-01-09", note: "Travail" });
    await click(app, "[data-tab=contact]");
    await setValue(app, "Mobile", "07 00 00 00 01");
    await askClose(app);
    await ended(app, pid, "Ne pas enregistrer");
    assert.deepEqual(readLog(answers).map((e) => e.text), [AWAY]);
    assert.deepEqual(stored(dataDir), [{ from: "2030-07-01", to: "2030-07-15", note: "Vacances à la mer" }]);
    assert.equal(storedJean(dataDir).phone, "07 00 00 00 01");
  } finally {
    await app.stop();
  }
});

test("« Déclarer une absence » filled, then SIGTERM: the absence on disk and the next start says nothing; with « Du » only, the start after names it", async () => {
  const { dataDir, answers, app } = await startWithJean("close-away-signal");
  const notice = (again) => again.exec("return document.querySelector('[data-testid=start-notice]')?.textContent ?? null");
  try {
    const pid = app.pid();
    await declareAway(app);
    process.kill(pid, "SIGTERM");
    await ended(app, pid, "SIGTERM");
    assert.deepEqual(readLog(answers), []);
  } finally {
    await app.stop();
  }
  assert.deepEqual(stored(dataDir), [{ from: "2030-07-01", to: "2030-07-15", note: "Vacances à la mer" }]);

  const second = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    const pid = second.pid();
    await goTo(second, "Personnes");
    assert.equal(await notice(second), null);
    await clickButton(second, "Déclarer une absence");
    await setValue(second, "Qui ?", "jean");
    await setValue(second, "Du", "2031-03-02");
    process.kill(pid, "SIGTERM");
    await ended(second, pid, "SIGTERM with « Du » only");
  } finally {
    await second.stop();
  }
  assert.equal(stored(dataDir).length, 1);

  const third = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    const said = await third.waitFor(() => notice(third), { timeout: ASKED_WITHIN });
    assert.equal(said, "Une absence en cours de saisie pour Jean Roy n’a pas été ajoutée à la fermeture.");
  } finally {
    await third.stop();
  }
});

test("a paste list typed, then « Annuler »: the window's close and, in another run, SIGTERM ask nothing and add nobody", async () => {
  for (const how of ["the window's close", "SIGTERM"]) {
    // An answer ready in case something is asked: the log says so.
    const { dataDir, answers, app } = await startWithJean("close-paste-cancel", "Annuler\n");
    try {
      const pid = app.pid();
      await goTo(app, "Personnes");
      await clickButton(app, "Importer");
      await clickButton(app, "Ou coller une simple liste de noms");
      await typeInto(app, "[role=dialog] textarea", "Luc Collé");
      await find(app, "[role=dialog] button", "Ajouter 1 personne");
      await clickButton(app, "Annuler");
      await app.waitFor(() => app.exec("return document.querySelector('[role=dialog]') === null"));
      if (how === "SIGTERM") process.kill(pid, "SIGTERM");
      else await askClose(app);
      await ended(app, pid, how);
      assert.deepEqual(readLog(answers), [], how);
    } finally {
      await app.stop();
    }
    assert.deepEqual(Object.keys(mapJson(loadDoc(docFile(dataDir)), "people")), ["jean"], how);
    // Nothing named for the next start either.
    assert.equal(existsSync(join(dataDir, "left-at-exit.json")), false, how);
  }
});
