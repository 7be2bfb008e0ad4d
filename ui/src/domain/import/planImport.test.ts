// @vitest-environment node
import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { createActions } from "../../data/actions";
import { sortPeople } from "../../data/hooks";
import type { Person } from "../../data/schema";
import { privilegesFor } from "../vocabulary";
import { detectHeaderRow } from "./headers";
import { importButtonText, importSuccessText } from "./importTexts";
import { applyImport, personMatchKey, planImport, REPEATED_ROW, SHARED_NAME_ROWS, SHARED_NAME_STORED } from "./planImport";
import { readImportRows } from "./readImportRows";

function stored(id: string, fields: Partial<Person>): Person {
  const base = { id, firstName: "", lastName: "", gender: "M", status: "publisher", active: true, privileges: [], updatedAt: 5, ...fields };
  return { ...base, privileges: fields.privileges ?? privilegesFor(base) } as Person;
}

function plan(people: Person[], csvRows: string[][], suffixes = ["aaaaaaaa", "bbbbbbbb", "cccccccc"]) {
  const { headerRow, mapping } = detectHeaderRow(csvRows);
  const rows = readImportRows(csvRows, headerRow, mapping);
  let n = 0;
  return planImport(sortPeople(Object.fromEntries(people.map((p) => [p.id, p]))), rows, () => suffixes[n++]);
}

describe("personMatchKey", () => {
  it.each([
    ["Jean Pierre", "Dupont", "Jean", "Pierre Dupont"],
    ["Jean-Pierre", "DUPONT", "jean pierre", "dupont"],
    ["Élodie", "Lefèvre", "Elodie", "Lefevre"],
    ["Иван", "Петров", "иван", "ПЕТРОВ"],
    ["Νίκος", "Παπαδόπουλος", "Νικος", "ΠΑΠΑΔΟΠΟΥΛΟΣ"],
  ])("%s %s matches %s %s", (f1, l1, f2, l2) => expect(personMatchKey(f1, l1)).toBe(personMatchKey(f2, l2)));

  it.each([
    ["Иван", "Петров", "Олег", "Петров"],
    ["Иван", "Петров", "", ""],
    ["李", "伟", "王", "芳"],
    ["?", "!", "-", "-"],
    ["Jean", "Dupont", "Jean", "Dupond"],
  ])("%s %s differs from %s %s", (f1, l1, f2, l2) => expect(personMatchKey(f1, l1)).not.toBe(personMatchKey(f2, l2)));

  it("is never empty for a name that is not blank", () => {
    for (const [f, l] of [["Иван", ""], ["", "李"], ["?", ""], ["œ", "ß"]]) expect(personMatchKey(f, l)).not.toBe("");
  });
});

describe("planImport", () => {
  const header = ["Prénom", "Nom", "Sexe", "Statut", "Famille", "Oint", "Chef de famille", "Actif"];

  it("creates, updates and leaves unchanged; names and untouched keys stay as stored", () => {
    const people = [
      stored("e1", { firstName: "Paul", lastName: "Martin", status: "elder", roles: ["secretary"], phone: "01", updatedAt: 9 }),
      stored("s1", { firstName: "Léa", lastName: "Morel", gender: "F", status: "publisher" }),
    ];
    const { actions } = plan(people, [
      header,
      ["Jean", "Neuf", "H", "Proclamateur", "", "", "", ""],
      ["paul", "MARTIN", "H", "Proclamateur", "", "", "", ""],
      ["Lea", "Morel", "F", "Proclamatrice", "", "", "", ""],
    ]);
    expect(actions.map((a) => [a.action, a.id, a.changes])).toEqual([
      ["create", undefined, []],
      ["update", "e1", ["status"]],
      ["same", "s1", []],
    ]);
    const elder = actions[1].person;
    expect(elder).toMatchObject({ firstName: "Paul", lastName: "Martin", status: "publisher", roles: ["secretary"], phone: "01" });
    expect(elder.privileges).toEqual(privilegesFor({ status: "publisher", gender: "M" }));
    expect(elder).not.toHaveProperty("updatedAt");
    expect(actions[0].person).toMatchObject({ firstName: "Jean", lastName: "Neuf", active: true, appAccess: true });
  });

  it("a false value never changes an absent or false key; an empty active cell keeps the stored value", () => {
    const people = [stored("a", { firstName: "A", lastName: "A", familyHead: false }), stored("b", { firstName: "B", lastName: "B", anointed: true, active: false })];
    const { actions } = plan(people, [header, ["A", "A", "H", "", "", "non", "non", ""], ["B", "B", "H", "", "", "non", "", ""]]);
    expect(actions.map((a) => [a.action, a.changes])).toEqual([["same", []], ["update", ["anointed"]]]);
    expect(actions[1].person.active).toBe(false);
  });

  it("a later row repeating new names is listed to check, not created twice", () => {
    const { actions } = plan([], [header, ["Jean", "Dupont", "H"], ["JEAN", "dupont", "F"], ["Jean-", "Dupont"], ["Luc", "Roy", "H"]]);
    expect(actions.map((a) => [a.action, a.person.firstName, a.warnings[0]])).toEqual([
      ["create", "Jean", undefined], ["check", "JEAN", REPEATED_ROW], ["check", "Jean-", REPEATED_ROW], ["create", "Luc", undefined],
    ]);
  });

  it("names in other scripts are neither dropped nor merged into someone else", () => {
    const people = [stored("x", { firstName: "", lastName: "" }), stored("r", { firstName: "Иван", lastName: "Петров", phone: "1" })];
    const { actions } = plan(people, [
      ["Prénom", "Nom", "Mobile"],
      ["Иван", "Петров", "2"],
      ["Олег", "Петров", "3"],
      ["Νίκος", "Παπαδόπουλος", "4"],
      ["李", "伟", "5"],
    ]);
    expect(actions.map((a) => [a.action, a.id, a.person.phone])).toEqual([
      ["update", "r", "2"], ["create", undefined, "3"], ["create", undefined, "4"], ["create", undefined, "5"],
    ]);
  });

  // A father and son of one name: guessing which is which gives one the other's data.
  const father = stored("f", { firstName: "Pierre", lastName: "Petit", status: "elder", birth: "1960-01-01", phone: "01" });
  const son = stored("s", { firstName: "Pierre", lastName: "PETIT", status: "publisher", birth: "1990-01-01", phone: "02" });
  const cols = ["Prénom", "Nom", "Statut", "Naissance", "Mobile"];
  it.each([
    ["two stored people, one row", [father, son], [["Pierre", "Petit", "Ancien", "01/01/1990", "09"]], [["check", SHARED_NAME_STORED]]],
    ["two stored people, their two rows", [father, son], [["Pierre", "Petit", "Ancien", "01/01/1960", "01"], ["Pierre", "Petit", "Proclamateur", "01/01/1990", "02"]],
      [["check", SHARED_NAME_STORED], ["check", SHARED_NAME_STORED]]],
    ["one stored person, two rows", [father], [["Pierre", "Petit", "Ancien", "01/01/1960", "01"], ["Pierre", "Petit", "Proclamateur", "01/01/1990", "02"]],
      [["check", SHARED_NAME_ROWS], ["check", SHARED_NAME_ROWS]]],
    ["no stored person, two rows", [], [["Pierre", "Petit", "Ancien", "", ""], ["Pierre", "Petit", "", "", ""]],
      [["create", undefined], ["check", REPEATED_ROW]]],
    ["one stored person, one row", [father], [["Pierre", "Petit", "", "", "03"]], [["update", "sexe non indiqué"]]],
  ])("shared name key: %s", (_name, people, data, expected) => {
    const { actions } = plan(people, [cols, ...data]);
    expect(actions.map((a) => [a.action, a.warnings[0]])).toEqual(expected);
    for (const a of actions.filter((x) => x.action === "check")) {
      expect(a.id).toBeUndefined();
      expect(a.changes).toEqual([]);
    }
  });

  it("rows to check are never written, and a shared family text takes no id from an ambiguous match", async () => {
    const doc = new Y.Doc();
    const acts = createActions(doc, () => "", () => 99);
    const f = { ...father, familyId: "famille000000001" };
    doc.transact(() => {
      doc.getMap("people").set("f", f);
      doc.getMap("people").set("s", son);
    });
    const before = JSON.stringify(doc.getMap("people").toJSON());
    const { actions } = plan([f, son], [[...cols, "Famille"], ["Pierre", "Petit", "", "", "07", "Petit"], ["Anne", "Petit", "", "", "", "Petit"]]);
    expect(actions.map((a) => a.action)).toEqual(["check", "create"]);
    expect(actions[1].person.familyId).toBe("fam-aaaaaaaa");
    const counts = await applyImport(actions.slice(0, 1), acts, (fn) => doc.transact(fn));
    expect(counts).toEqual({ created: 0, updated: 0 });
    expect(JSON.stringify(doc.getMap("people").toJSON())).toBe(before);
  });

  describe("families", () => {
    it("rows sharing a family text with no matched family get one new id", () => {
      const { actions } = plan([], [header, ["A", "Roy", "H", "", "Roy"], ["B", "Roy", "F", "", "Roy"], ["C", "Lee", "F", "", "Lee"], ["D", "Solo", "F"]]);
      expect(actions.map((a) => a.person.familyId)).toEqual(["fam-aaaaaaaa", "fam-aaaaaaaa", "fam-bbbbbbbb", undefined]);
      expect(actions[0].person.familyId).toMatch(/^fam-.{8}$/);
    });

    it("the first matched member's family id is taken by every row with that text", () => {
      const people = [stored("m", { firstName: "C", lastName: "Roy", familyId: "family0000000001" })];
      const { actions } = plan(people, [header, ["A", "Roy", "H", "", "Roy"], ["B", "Roy", "F", "", "Roy"], ["C", "Roy", "H", "", "Roy"]]);
      expect(actions.map((a) => a.person.familyId)).toEqual(["family0000000001", "family0000000001", "family0000000001"]);
      expect(actions[2]).toMatchObject({ action: "same", changes: [] });
      expect(actions[0].changes).toEqual([]);
    });

    it("familyId is a change, given last", () => {
      const people = [stored("m", { firstName: "C", lastName: "Roy", phone: "1" })];
      const { actions } = plan(people, [["Prénom", "Nom", "Mobile", "Famille"], ["C", "Roy", "2", "Roy"]]);
      expect(actions[0].changes).toEqual(["phone", "familyId"]);
    });
  });
});

describe("applyImport", () => {
  it("stores creates and updates in one transaction and leaves unchanged people alone", async () => {
    const doc = new Y.Doc();
    const actions = createActions(doc, () => "", () => 1234);
    const keep = stored("k", { firstName: "Léa", lastName: "Morel", gender: "F", updatedAt: 7 });
    const old = stored("o", { firstName: "Paul", lastName: "Martin", status: "elder" });
    doc.getMap("people").set("k", keep);
    doc.getMap("people").set("o", old);
    let updates = 0;
    doc.on("update", () => updates++);
    const { actions: plan } = planImport(sortPeople({ k: keep, o: old }), readImportRows([
      ["Prénom", "Nom", "Sexe", "Statut"], ["Léa", "Morel", "F", ""], ["Paul", "Martin", "H", "Proclamateur"], ["Jean", "Neuf", "H", ""],
    ], 0, ["firstName", "lastName", "gender", "status"]), () => "00000000");
    const counts = await applyImport(plan, actions, (fn) => doc.transact(fn));
    expect(counts).toEqual({ created: 1, updated: 1 });
    expect(updates).toBe(1);
    const people = doc.getMap("people").toJSON() as Record<string, Person>;
    expect(Object.keys(people)).toHaveLength(3);
    expect(people.k).toEqual(keep);
    expect(people.o).toMatchObject({ status: "publisher", updatedAt: 1234, id: "o" });
    const fresh = Object.values(people).find((p) => p.firstName === "Jean")!;
    expect(fresh.id).toMatch(/^[0-9a-f]{16}$/);
    expect(fresh.updatedAt).toBe(1234);
  });

  it("a long plan is written one slice per transaction, the thread given back between slices", async () => {
    const doc = new Y.Doc();
    const actions = createActions(doc, () => "", () => 1);
    const rows = [["Prénom", "Nom"], ...Array.from({ length: 250 }, (_, i) => [`P${i}`, "Roy"])];
    const { actions: plan } = planImport([], readImportRows(rows, 0, ["firstName", "lastName"]), () => "00000000");
    const log: string[] = [];
    doc.on("update", () => log.push(`write ${doc.getMap("people").size}`));
    const counts = await applyImport(plan, actions, (fn) => doc.transact(fn), 100, async () => {
      log.push("pause");
    });
    expect(counts).toEqual({ created: 250, updated: 0 });
    expect(log).toEqual(["write 100", "pause", "write 200", "pause", "write 250"]);
  });
});

describe("texts", () => {
  it.each([
    [0, 0, "0 personne ajoutée, 0 mise à jour.", "Importer (0 nouvelle, 0 mise à jour)"],
    [1, 1, "1 personne ajoutée, 1 mise à jour.", "Importer (1 nouvelle, 1 mise à jour)"],
    [3, 2, "3 personnes ajoutées, 2 mises à jour.", "Importer (3 nouvelles, 2 mises à jour)"],
  ])("%i created, %i updated", (c, u, success, button) => {
    expect(importSuccessText(c, u)).toBe(success);
    expect(importButtonText(c, u)).toBe(button);
  });
});
