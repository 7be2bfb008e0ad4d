// Texts longer than the editor's bound, stored by an earlier build or another
// computer: the real program shows their start with a word, and every write
// that does not set them (a mobile changed, an absence for the family, an
// absence declared) keeps them whole on disk. Also: typing at a bound is told,
// and a name pasted by mistake keeps the editor's title on one line.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.mjs";
import { docFile, newDir } from "./lib/held_fields.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { click, clickButton, field, find, openPeople, savedPeople, setValue, texts, type } from "./lib/ui_people.mjs";

const NOTES = "Suivi pastoral. ".repeat(375); // 6,000 characters
const ADDRESS = "12 rue des Lilas, ".repeat(250); // 4,500 characters
assert.equal(NOTES.length, 6000);
assert.equal(ADDRESS.length, 4500);
const inDialog = "[role=dialog] button";
const person = (id, fields) => ({ id, gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1, ...fields });

let app;

before(async () => {
  const dataDir = newDir("long-values");
  writeDoc(docFile(dataDir), (d) => {
    const people = d.getMap("people");
    people.set("jean", person("jean", { firstName: "Jean", lastName: "Morel", familyId: "fam-morel", familyHead: true, notes: NOTES, address: ADDRESS }));
    people.set("lea", person("lea", { firstName: "Léa", lastName: "Morel", gender: "F", familyId: "fam-morel", notes: NOTES }));
    people.set("paste", person("paste", { firstName: "A".repeat(4000), lastName: "B".repeat(4000) }));
  });
  app = await new App({ dataDir }).start();
  await openPeople(app);
});

after(async () => {
  await app?.stop();
});

const word = (n) => `Ce texte fait ${n} caractères ; seuls les 4\u202f000 premiers sont affichés. Il est gardé entier tant que vous ne le modifiez pas.`;

test("notes of 6,000 and an address of 4,500 are shown with a word and stay whole through a changed mobile and the family's absence", async () => {
  await click(app, "[data-person-id=jean]");
  await click(app, "[data-tab=contact]");
  await find(app, "[role=dialog] textarea[data-notes]");
  assert.deepEqual(await texts(app, "[role=dialog] [data-long-value]"), [word("4\u202f500"), word("6\u202f000")]);
  assert.equal(await app.exec("return document.querySelector('textarea[data-notes]').value.length"), 4000);
  await type(app, "Mobile", "06 12 34 56 78");
  await click(app, inDialog, "Enregistrer");
  let people = await savedPeople(app, (m) => m.jean?.phone === "06 12 34 56 78");
  assert.equal(people.jean.notes, NOTES);
  assert.equal(people.jean.address, ADDRESS);

  // The head declares an absence for the family: Léa's record is written without being opened.
  await click(app, "[data-person-id=jean]");
  await click(app, "[data-tab=availability]");
  await setValue(app, "Du", "2030-07-01");
  await setValue(app, "Au", "2030-07-15");
  await click(app, inDialog, "Ajouter l’absence");
  await click(app, inDialog, "Enregistrer");
  people = await savedPeople(app, (m) => (m.lea?.away ?? []).length === 1 && (m.jean?.away ?? []).length === 1);
  assert.equal(people.lea.notes, NOTES);
  assert.equal(people.jean.notes, NOTES);
  assert.equal(people.jean.address, ADDRESS);
  assert.deepEqual(people.lea.away, [{ from: "2030-07-01", to: "2030-07-15" }]);
});

test("an absence declared from the people screen keeps the notes whole; its reason typed past 200 characters is told", async () => {
  await clickButton(app, "Déclarer une absence");
  await setValue(app, "Qui ?", "lea");
  await setValue(app, "Du", "2030-08-01");
  await setValue(app, "Au", "2030-08-02");
  const reason = "r".repeat(190) + " et retour";
  await type(app, "Motif (facultatif)", reason + " au pays");
  const typed = await app.exec("return arguments[0].value", [await field(app, "Motif (facultatif)")]);
  assert.equal(typed, reason);
  assert.deepEqual(await texts(app, "[role=dialog] [data-cut-notice]"), ["Ce champ est limité à 200 caractères."]);
  await click(app, inDialog, "Ajouter l’absence");
  const people = await savedPeople(app, (m) => (m.lea?.away ?? []).length === 2);
  assert.equal(people.lea.notes, NOTES);
  assert.equal(people.lea.away[1].note, reason);
  await click(app, "[role=dialog] [data-modal-close]");
});

test("a name of 8,001 characters keeps the editor's title on one line, its tabs and buttons in reach", async () => {
  await click(app, "[data-person-id=paste]");
  await find(app, "[role=dialog] [data-tab=contact]");
  const layout = await app.exec(`
    const dialog = document.querySelector("[role=dialog]");
    const title = dialog.querySelector("[data-modal-title]");
    const hit = (el) => { const r = el.getBoundingClientRect(); return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)); };
    const tab = dialog.querySelector("[data-tab=contact]");
    const save = [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Enregistrer");
    return { lines: Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight)), cut: title.scrollWidth > title.clientWidth,
      within: title.getBoundingClientRect().right <= dialog.getBoundingClientRect().right, tab: hit(tab), save: hit(save), close: hit(dialog.querySelector("[data-modal-close]")) };`);
  assert.deepEqual(layout, { lines: 1, cut: true, within: true, tab: true, save: true, close: true });
  await click(app, inDialog, "Annuler");
});
