// A form filled but not added, at the window's close: the user is asked, and
// each answer keeps or drops the typed work as it says.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { alive } from "./lib/app.mjs";
import { askClose, docFile, newDir, readLog, startAnswered } from "./lib/held_fields.mjs";
import { loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { goTo } from "./lib/ui_home.mjs";
import { clickButton, field, setValue, type } from "./lib/ui_people.mjs";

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
