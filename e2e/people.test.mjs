import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { Y, writeDoc } from "./lib/ydoc.mjs";
import { blur, click, clickButton, field, find, openPeople, savedMap, savedPeople, setValue, texts, type, typeInto } from "./lib/ui_people.mjs";

const newDir = () => mkdtempSync(join(tmpdir(), "quorvel-people-"));
const inDialog = "[role=dialog] button";
const person = (id, extra = {}) => ({
  id, firstName: id, lastName: "Morel", gender: "M", status: "publisher", privileges: ["prayer"], active: true, updatedAt: 1, ...extra,
});
const withoutStamp = ({ updatedAt, ...rest }) => rest;

async function cardIds(app) {
  return app.exec(`return [...document.querySelectorAll("[data-people-grid] [data-person-id]")].map((e) => e.dataset.personId);`);
}

test("a person is created from a profile and edited tab by tab", async () => {
  const app = await new App().start();
  try {
    await openPeople(app);
    await clickButton(app, "Ajouter une personne");
    await click(app, "[data-profile=pioneerSister]");
    await type(app, "Prénom", "Léa");
    await type(app, "Nom", "Morel");
    await setValue(app, "Groupe de prédication", "Nord");
    await setValue(app, "Date de naissance", "1990-05-04");

    await click(app, "[data-tab=parts]");
    await click(app, inDialog, "Interlocuteur");

    await click(app, "[data-tab=availability]");
    await setValue(app, "Du", "2030-07-01");
    await setValue(app, "Au", "2030-07-15");
    await setValue(app, "Réunions", "weekend");
    await type(app, "Motif (facultatif)", " Vacances ");
    await click(app, inDialog, "Ajouter l’absence");

    await click(app, "[data-tab=contact]");
    await type(app, "Mobile", "+33 6 12 34 56 78");
    await type(app, "Nom", "Marc Morel");
    await type(app, "Lien", "Époux");
    await click(app, inDialog, "Ajouter");
    await type(app, "Notes", "Clé du local");
    await click(app, inDialog, "Enregistrer");

    const people = await savedPeople(app, (m) => Object.keys(m).length === 1);
    const [lea] = Object.values(people);
    assert.match(lea.id, /^[0-9a-f]{16}$/);
    assert.deepEqual(withoutStamp(lea), {
      id: lea.id, firstName: "Léa", lastName: "Morel", gender: "F", status: "publisher", pioneer: "regular",
      privileges: ["studentPart"], active: true, appAccess: true, group: "Nord", birth: "1990-05-04",
      away: [{ from: "2030-07-01", to: "2030-07-15", meetings: "weekend", note: "Vacances" }],
      phone: "+33 6 12 34 56 78", emergency: [{ name: "Marc Morel", relation: "Époux" }], notes: "Clé du local",
    });
    assert.deepEqual(await texts(app, `[data-person-id="${lea.id}"] .text-muted`), ["Proclamateur baptisé · Pionnier permanent · 1 attribution"]);

    // An elder, with a role, prepared talks and a talk given elsewhere.
    await clickButton(app, "Ajouter");
    await click(app, "[data-profile=elder]");
    await type(app, "Prénom", "Jean");
    await type(app, "Nom", "Roy");
    await click(app, inDialog, "Secrétaire");
    await click(app, "[data-tab=parts]");
    await type(app, "Plans préparés", "103;12, 12 , 0, 1000, 45a7");
    await blur(app);
    assert.equal(await app.exec("return arguments[0].value", [await field(app, "Plans préparés")]), "7, 12, 45, 103");
    await setValue(app, "Date", "2030-03-02");
    await type(app, "Assemblée", " Villeurbanne ");
    await type(app, "N°", "4a5");
    await click(app, inDialog, "Ajouter");
    await click(app, inDialog, "Enregistrer");
    const two = await savedPeople(app, (m) => Object.keys(m).length === 2);
    const jean = Object.values(two).find((p) => p.firstName === "Jean");
    assert.deepEqual(jean.roles, ["secretary"]);
    assert.deepEqual(jean.talks, [7, 12, 45, 103]);
    assert.deepEqual(jean.outgoing, [{ date: "2030-03-02", congregation: "Villeurbanne", talk: 45 }]);
    assert.deepEqual(jean.privileges, ["chairman", "auxCounselor", "prayer", "treasuresTalk", "gems", "livingPart", "cbsConductor",
      "cbsReader", "weekendChairman", "publicTalk", "wtConductor", "wtReader"]);

    // Léa again: a new status redoes her parts, and she leaves.
    await click(app, `[data-person-id="${lea.id}"]`);
    assert.equal(await app.exec(`return document.querySelector("[role=dialog] h2").textContent`), "Léa Morel");
    await setValue(app, "Statut", "unbaptized");
    await click(app, "[role=switch][aria-label=Actif]");
    await click(app, inDialog, "Enregistrer");
    const after = await savedPeople(app, (m) => m[lea.id].active === false);
    assert.equal(after[lea.id].status, "unbaptized");
    assert.equal(after[lea.id].leftReason, "inactive");
    assert.deepEqual(after[lea.id].privileges, ["studentPart", "assistant"]);
    assert.deepEqual(after[lea.id].away, lea.away);

    // The list: "Tous" hides her, "Inactifs" shows only her, the search folds case only.
    assert.deepEqual(await app.waitFor(async () => ((await cardIds(app)).length === 1 ? cardIds(app) : null)), [jean.id]);
    await click(app, "[data-filter=inactive]");
    assert.deepEqual(await app.waitFor(async () => ((await cardIds(app))[0] === lea.id ? cardIds(app) : null)), [lea.id]);
    await click(app, "[data-filter=all]");
    await typeInto(app, "[data-people-search]", "ROY");
    assert.deepEqual(await cardIds(app), [jean.id]);
    await typeInto(app, "[data-people-search]", "x");
    await app.waitFor(async () => (await cardIds(app)).length === 0);
    await app.screenshot("people-list.png");
  } finally {
    await app.stop();
  }
});

test("deleting a person removes exactly that person's assignments, after confirmation", async () => {
  const dataDir = newDir();
  const assignments = {
    "2030-01-07|mw.chairman": { personId: "jean", at: 1, by: "" },
    "2030-01-14|we.chairman": { personId: "jean", at: 1, by: "" },
    "2030-01-21|du.mic1": { personId: "jean", at: 1, by: "", auto: true },
    "2030-01-07|mw.prayerOpen": { personId: "paul", at: 1, by: "" },
    "2030-01-14|we.speaker": { name: "Orateur invité", at: 1, by: "" },
  };
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("jean", person("jean", { familyId: "f", familyHead: true }));
    d.getMap("people").set("paul", person("paul", { familyId: "f" }));
    for (const [k, v] of Object.entries(assignments)) d.getMap("assignments").set(k, v);
  });
  const app = await new App({ dataDir }).start();
  try {
    await openPeople(app);
    await click(app, '[data-person-id="jean"]');
    await click(app, inDialog, "Supprimer");
    assert.equal(await app.waitFor(() => app.wd("GET", app.s("/alert/text"))), "Supprimer jean Morel et retirer ses attributions ?");
    await app.wd("POST", app.s("/alert/dismiss"), {});
    await click(app, inDialog, "Supprimer");
    await app.waitFor(() => app.wd("GET", app.s("/alert/text")));
    await app.wd("POST", app.s("/alert/accept"), {});
    const left = await savedMap(app, "assignments", (m) => Object.keys(m).length === 2);
    assert.deepEqual(left, {
      "2030-01-07|mw.prayerOpen": assignments["2030-01-07|mw.prayerOpen"],
      "2030-01-14|we.speaker": assignments["2030-01-14|we.speaker"],
    });
    const people = await savedPeople(app, () => true);
    assert.deepEqual(people, { paul: person("paul", { familyId: "f" }) });
    assert.equal(await app.exec(`return document.querySelector("[role=dialog]")`), null);
  } finally {
    await app.stop();
  }
});

test("one absence is declared for three people, each record otherwise unchanged", async () => {
  const dataDir = newDir();
  const stored = {
    anne: person("anne", { gender: "F", privileges: ["studentPart"], away: [{ from: "2020-01-01", to: "2020-01-02" }] }),
    bruno: person("bruno", { phone: "06" }),
    chloe: person("chloe", { gender: "F" }),
    dora: person("dora", { active: false }),
  };
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    for (const p of Object.values(stored)) d.getMap("people").set(p.id, p);
  });
  const app = await new App({ dataDir }).start();
  try {
    await openPeople(app);
    await clickButton(app, "Déclarer une absence");
    const options = await app.exec(`return [...arguments[0].options].map((o) => o.textContent)`, [await field(app, "Qui ?")]);
    assert.deepEqual(options, ["Choisir une personne…", "anne Morel", "bruno Morel", "chloe Morel"]);
    const entry = { from: "2030-06-02", to: "2030-06-08", meetings: "midweek", note: "Assemblée régionale" };
    for (const id of ["anne", "bruno", "chloe"]) {
      await setValue(app, "Qui ?", id);
      await setValue(app, "Du", entry.from);
      await setValue(app, "Au", entry.to);
      await setValue(app, "Réunions", entry.meetings);
      await type(app, "Motif (facultatif)", entry.note);
      await click(app, inDialog, "Ajouter l’absence");
      await app.waitFor(async () => (await texts(app, "[data-away-list] > div")).some((t) => t.includes("Assemblée régionale")));
    }
    const people = await savedPeople(app, (m) => ["anne", "bruno", "chloe"].every((id) => (m[id].away ?? []).length > (stored[id].away ?? []).length));
    for (const id of ["anne", "bruno", "chloe"]) {
      assert.deepEqual(withoutStamp(people[id]), withoutStamp({ ...stored[id], away: [...(stored[id].away ?? []), entry] }));
      assert.ok(people[id].updatedAt > 1);
    }
    assert.deepEqual(people.dora, stored.dora);
    await click(app, "[role=dialog] button[aria-label=Fermer]");
    const badges = await texts(app, '[data-person-id="bruno"] span.rounded-full:not([aria-hidden])');
    assert.deepEqual(badges, ["Absent dès le 2 juin"]);
  } finally {
    await app.stop();
  }
});

test("the export goes through the save dialog and writes the CSV bytes", async () => {
  const dataDir = newDir();
  const answers = join(dataDir, "answers.txt");
  const target = join(dataDir, "out.csv");
  writeFileSync(answers, "\n" + target + "\n");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("b", person("b", { firstName: "Zoé", lastName: "Roy", gender: "F", phone: "+33 6 12 34 56 78", familyId: "f" }));
    d.getMap("people").set("a", person("a", { firstName: "Luc", lastName: "Roy", familyId: "f", familyHead: true, status: "elder", notes: "=1+1; oui" }));
    d.getMap("people").set("c", person("c", { firstName: "Ana", lastName: "Royer", active: false, pioneer: "auxiliary" }));
  });
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    await openPeople(app);
    await clickButton(app, "Exporter"); // cancelled: the first answer is empty
    await app.waitFor(() => readFileSync(answers + ".log", "utf8").split("\n").filter(Boolean).length === 1);
    await clickButton(app, "Exporter");
    const bytes = await app.waitFor(() => {
      try {
        return readFileSync(target);
      } catch {
        return null;
      }
    });
    const log = readFileSync(answers + ".log", "utf8").trim().split("\n").map((l) => JSON.parse(l));
    const today = new Date().toISOString().slice(0, 10);
    assert.equal(log.length, 2);
    for (const entry of log) {
      assert.equal(entry.kind, "save");
      assert.equal(entry.proposedName, `tvl-personnes-${today}.csv`);
      assert.deepEqual(entry.filters, [{ name: "Tableur CSV", extensions: ["csv"] }]);
    }
    const expected =
      "\uFEFFPrénom;Nom;Sexe;Statut;Pionnier;Baptême;Naissance;Oint;Groupe;Famille;Chef de famille;Mobile;Téléphone fixe;E-mail;Adresse;Actif;Notes\r\n" +
      // Rows sort on last and first name joined: "RoyerAna" before "RoyLuc".
      "Ana;Royer;M;Proclamateur;Pionnier auxiliaire;;;;;;;;;;;non;\r\n" +
      'Luc;Roy;M;Ancien;;;;;;Luc Roy;oui;;;;;oui;"\'=1+1; oui"\r\n' +
      "Zoé;Roy;F;Proclamateur;;;;;;Luc Roy;;'+33 6 12 34 56 78;;;;oui;\r\n";
    assert.equal(bytes.toString("utf8"), expected);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  } finally {
    await app.stop();
  }
});

test("saving the editor keeps an absence that reached the person while it was open", async () => {
  const dataDir = newDir();
  const answers = join(dataDir, "answers.txt");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("jean", person("jean"));
  });
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    await openPeople(app);
    await click(app, '[data-person-id="jean"]');
    await click(app, "[data-tab=contact]");
    await type(app, "Mobile", "06 11");

    // Meanwhile another computer adds an absence: merged in as a restored copy.
    const state = await app.invoke("doc_state", {});
    const other = new Y.Doc();
    Y.applyUpdate(other, new Uint8Array(state.bytes));
    const fromApp = { from: "2030-02-01", to: "2030-02-03", note: "déclarée dans l’app" };
    other.getMap("people").set("jean", { ...other.getMap("people").get("jean"), away: [fromApp], language: "en", updatedAt: 2 });
    const copy = join(dataDir, "copy.ydoc");
    writeFileSync(copy, Y.encodeStateAsUpdate(other));
    writeFileSync(answers, copy + "\n");
    const restored = await app.invoke("backup_restore", {});
    assert.deepEqual(restored, { ok: true, value: { people: 0, programs: 0, assignments: 0 } });

    await click(app, inDialog, "Enregistrer");
    const people = await savedPeople(app, (m) => m.jean.phone === "06 11");
    assert.deepEqual(withoutStamp(people.jean), withoutStamp({ ...person("jean"), phone: "06 11", away: [fromApp], language: "en" }));
  } finally {
    await app.stop();
  }
});
