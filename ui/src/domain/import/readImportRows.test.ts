// @vitest-environment node
import { describe, expect, it } from "vitest";
import { privilegesFor } from "../vocabulary";
import { recogniseHeader, type ImportField } from "./headers";
import { readImportRows, type ImportRow } from "./readImportRows";

/** Reads one data row under recognised titles; names are added unless the cells give a name column. */
function readOne(cells: Record<string, string>, withNames = true): ImportRow | undefined {
  const all = withNames ? { "Prénom": "Jean", Nom: "Test", ...cells } : cells;
  const titles = Object.keys(all);
  const taken = new Set<ImportField>();
  const mapping = titles.map((t) => {
    const field = recogniseHeader(t);
    expect(field, t).toBeDefined();
    if (taken.has(field!)) return null;
    taken.add(field!);
    return field!;
  });
  return readImportRows([titles, titles.map((t) => all[t])], 0, mapping)[0];
}

describe("names", () => {
  it.each([
    [{ "Prénom": "Jean", Nom: "Dupont" }, "Jean", "Dupont"],
    [{ Name: "Dupont, Jean" }, "Jean", "Dupont"],
    [{ Name: "Jean Pierre  Dupont" }, "Jean", "Pierre Dupont"],
    [{ Name: "Dupont, Jean, fils" }, "Dupont,", "Jean, fils"],
    [{ Name: "Madonna" }, "Madonna", ""],
    [{ "Prénom": "", Nom: "Seul", Name: "Autre Nom" }, "", "Seul"],
    [{ "Prénom": "Jean", Nom: "Dupont", Name: "Ignoré Complètement" }, "Jean", "Dupont"],
  ])("%j gives %j %j", (cells, first, last) => {
    const row = readOne(cells, false)!;
    expect([row.person.firstName, row.person.lastName]).toEqual([first, last]);
    expect(row.given.slice(0, 2)).toEqual(["firstName", "lastName"]);
  });

  it("a row without any name is skipped without a warning", () => {
    const rows = [["Prénom", "Nom", "Sexe"], ["", "", "F"], ["Léa", "", ""]];
    const read = readImportRows(rows, 0, ["firstName", "lastName", "gender"]);
    expect(read.map((r) => r.person.firstName)).toEqual(["Léa"]);
  });
});

describe("status, gender and pioneer", () => {
  it.each([
    [{ Statut: "Ancien", Sexe: "H" }, "elder", true, []],
    [{ Statut: "Proclamateur", Elder: "x", Sexe: "M" }, "elder", true, []],
    [{ Baptisé: "non" }, "unbaptized", true, ["sexe non indiqué"]],
    [{ Baptized: "yes", Sexe: "F" }, "publisher", true, []],
    [{ Baptême: "2001-05-05", Sexe: "F" }, "publisher", true, []],
    [{ Sexe: "F" }, "publisher", false, []],
    [{ Appointment: "Ministerial servant" }, "ms", true, []],
    [{ Appointment: "Ministerial servant", Elder: "oui" }, "elder", true, []],
    [{ Statut: "Ancien", MS: "x" }, "elder", true, []],
    [{ Statut: "Élève", MS: "oui" }, "ms", true, []],
    [{ Statut: "Inactif", Sexe: "sœur" }, "publisher", true, []],
    [{ Statut: "Proclamateur", Sexe: "Mme" }, "publisher", true, ["sexe non indiqué"]],
  ] as const)("%j gives status %s", (cells, status, given, warnings) => {
    const row = readOne(cells)!;
    expect(row.person.status).toBe(status);
    expect(row.given.includes("status")).toBe(given);
    expect(row.warnings).toEqual(warnings);
    expect(row.person.privileges).toEqual(privilegesFor(row.person));
  });

  it.each([
    [{ Sexe: "Sœur" }, "F", true], [{ Sexe: "Hermana" }, "F", true], [{ Sexe: "Bruder" }, "M", true],
    [{ Sexe: "" }, "M", false], [{ Statut: "Ancien" }, "M", false],
  ] as const)("%j gives gender %s", (cells, gender, given) => {
    const row = readOne(cells)!;
    expect(row.person.gender).toBe(gender);
    expect(row.given.includes("gender")).toBe(given);
  });

  it.each([
    [{ Pioneer: "Pionnier auxiliaire" }, "continuousAuxiliary", true],
    [{ Statut: "Pionnier permanent", Pioneer: "" }, "regular", true],
    [{ Statut: "Pionnier permanent" }, "regular", true],
    [{ Statut: "Proclamateur", Pioneer: "Special" }, "special", true],
    [{ "Pionnier permanent": "x", "Pionnier spécial": "x" }, "special", true],
    [{ RP: "x", AP: "x" }, "regular", true],
    [{ AP: "oui" }, "continuousAuxiliary", true],
    [{ AP: "non" }, undefined, true],
    [{ Pioneer: "" }, undefined, true],
    [{ Statut: "Proclamateur" }, undefined, false],
  ] as const)("%j gives pioneer %s", (cells, pioneer, given) => {
    const row = readOne(cells)!;
    expect(row.person.pioneer).toBe(pioneer);
    expect(row.given.includes("pioneer")).toBe(given);
  });

  it("a status cell Pionnier permanent keeps the status publisher", () => {
    expect(readOne({ Statut: "Pionnier permanent" })!.person.status).toBe("publisher");
  });
});

describe("dates", () => {
  it("one order for the whole file, decided by the first cell that tells", () => {
    const rows = [["Prénom", "Nom", "Baptême", "Naissance"], ["A", "A", "03/04/1990", ""], ["B", "B", "", "25/12/1985"]];
    const read = readImportRows(rows, 0, ["firstName", "lastName", "baptism", "birth"]);
    expect(read.map((r) => [r.person.baptism, r.person.birth])).toEqual([["1990-04-03", undefined], [undefined, "1985-12-25"]]);
    const us = [...rows.slice(0, 2), ["B", "B", "", "12/25/1985"]];
    expect(readImportRows(us, 0, ["firstName", "lastName", "baptism", "birth"])[0].person.baptism).toBe("1990-03-04");
    expect(readImportRows(us, 0, ["firstName", "lastName", "baptism", "birth"], { dateOrder: "dmy" })[0].person.baptism).toBe("1990-04-03");
  });

  it("an unreadable date becomes a warning, after the gender's", () => {
    const row = readOne({ Baptême: "bientôt", Naissance: "1/2/985" })!;
    expect(row.warnings).toEqual(["sexe non indiqué", "date de baptême illisible (bientôt)", "date de naissance illisible (1/2/985)"]);
    expect(row.person.baptism).toBeUndefined();
    expect(row.given).not.toContain("baptism");
    expect(row.given).not.toContain("birth");
  });
});

describe("other cells", () => {
  it("address parts, contacts, notes and family", () => {
    const row = readOne({
      Adresse: "12 rue Haute", "Address 2": "Bât. B", "Code postal": "75001", Ville: "Paris", Region: "IDF",
      Mobile: "06 12", Email: "a@b.c", Groupe: "Nord", Notes: "rien", Famille: "Dupont", "Chef de famille": "non",
    })!;
    expect(row.person.address).toBe("12 rue Haute Bât. B, 75001 Paris, IDF");
    expect(row.person).toMatchObject({ phone: "06 12", email: "a@b.c", group: "Nord", notes: "rien", familyHead: false });
    expect(row.family).toBe("Dupont");
    expect(row.given).toEqual(["firstName", "lastName", "group", "phone", "email", "address", "notes", "familyHead"]);
  });

  it.each([
    [{ Ville: "Lyon" }, "Lyon"], [{ "Code postal": "69000" }, "69000"], [{ Adresse: "", Ville: "" }, undefined],
  ])("address of %j is %s", (cells, address) => expect(readOne(cells)!.person.address).toBe(address));

  it.each([
    ["oui", true], ["Oint", true], ["Non oint", false], ["Not anointed", false], ["Nicht gesalbt", false], ["non", false],
  ])("anointed %j gives %s", (text, value) => {
    const row = readOne({ Oint: text })!;
    expect(row.person.anointed).toBe(value);
    expect(row.given).toContain("anointed");
  });

  it("our export's formula guard is taken off again", () => {
    const row = readOne({ Mobile: "'+33 6 12 34 56 78", Notes: "'=1+1", Groupe: "'Nord", Email: "'@x" })!;
    expect(row.person).toMatchObject({ phone: "+33 6 12 34 56 78", notes: "=1+1", group: "'Nord", email: "@x" });
  });
});

describe("active", () => {
  it.each([
    [{ Inactif: "oui" }, false], [{ Inactif: "non" }, true], [{ Inactive: "x" }, false], [{ Untätig: "ja" }, false],
    [{ Actif: "non" }, false], [{ Actif: "no" }, false], [{ Actif: "0" }, false], [{ Actif: "nouveau" }, false],
    [{ Actif: "Nein" }, false], [{ Actif: "faux" }, false], [{ Actif: "Inactivo" }, false],
    [{ Actif: "oui" }, true], [{ Actif: "x" }, true], [{ Actif: "peut-être" }, true],
    [{ Statut: "Inactif", Actif: "oui" }, false], [{ Statut: "Décédé", Actif: "oui" }, false], [{ Statut: "moved away" }, false],
    [{ Statut: "Exclu" }, false], [{ Statut: "Verstorben" }, false],
  ])("%j gives active %s", (cells, active) => {
    const row = readOne(cells)!;
    expect(row.person.active).toBe(active);
    expect(row.given).toContain("active");
  });

  it("an empty active cell keeps the person active without giving the key", () => {
    const row = readOne({ Actif: "" })!;
    expect(row.person.active).toBe(true);
    expect(row.given).not.toContain("active");
    expect(row.person.appAccess).toBe(true);
  });
});

it("given keys keep their fixed order", () => {
  const row = readOne({
    Actif: "oui", "Chef de famille": "oui", Notes: "n", Adresse: "a", Email: "e", "Téléphone fixe": "t", Mobile: "m", Groupe: "g",
    Oint: "oui", Naissance: "1990", Baptême: "2000", Pioneer: "rp", Sexe: "F", Statut: "Proclamateur",
  })!;
  expect(row.given).toEqual(["firstName", "lastName", "status", "gender", "pioneer", "baptism", "birth", "anointed", "group",
    "phone", "homePhone", "email", "address", "notes", "familyHead", "active"]);
});
