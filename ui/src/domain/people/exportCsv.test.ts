// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Person } from "../../data/schema";
import { guardFormula } from "./csvGuard";
import { csvQuote, exportColumns, exportFileName, exportPeopleCsv } from "./exportCsv";

const person = (extra: Partial<Person>): Person => ({
  id: "x",
  firstName: "",
  lastName: "",
  gender: "M",
  status: "publisher",
  privileges: [],
  active: true,
  ...extra,
});

const header =
  "Prénom;Nom;Sexe;Statut;Pionnier;Baptême;Naissance;Oint;Groupe;Famille;Chef de famille;Mobile;Téléphone fixe;E-mail;Adresse;Actif;Notes";

describe("csvQuote", () => {
  it.each([
    ["plain", "plain"],
    ["", ""],
    ["a;b", '"a;b"'],
    ["a,b", '"a,b"'],
    ['12 rue "Haute"', '"12 rue ""Haute"""'],
    ["ligne 1\nligne 2", '"ligne 1\nligne 2"'],
    ["a\rb", '"a\rb"'],
    ["tab\there", "tab\there"],
  ])("%j → %j", (cell, written) => {
    expect(csvQuote(cell)).toBe(written);
  });
});

describe("formula guard", () => {
  it.each([
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+33 6 12 34 56 78", "'+33 6 12 34 56 78"],
    ["-2", "'-2"],
    ["@cmd", "'@cmd"],
    ["\tx", "'\tx"],
    ["\rx", "'\rx"],
    ["06 12 34 56 78", "06 12 34 56 78"],
    ["a=b", "a=b"],
    ["'déjà", "'déjà"],
    ["", ""],
  ])("%j → %j", (cell, written) => {
    expect(guardFormula(cell)).toBe(written);
  });
});

describe("exportPeopleCsv", () => {
  it("has 17 titles in order", () => {
    expect(exportColumns.map((c) => c.title).join(";")).toBe(header);
  });

  it("one person gives exactly the BOM, two lines and a final CR LF", () => {
    const text = exportPeopleCsv([person({ firstName: "Jean", lastName: "Morel" })]);
    expect(text).toBe(`\uFEFF${header}\r\nJean;Morel;M;Proclamateur;;;;;;;;;;;;oui;\r\n`);
    const bytes = new TextEncoder().encode(text);
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });

  it("writes every column of a full record", () => {
    const full = person({
      firstName: "Léa",
      lastName: "Morel",
      gender: "F",
      status: "unbaptized",
      pioneer: "auxiliary",
      baptism: "2010-05-02",
      birth: "1990-01-31",
      anointed: true,
      group: "Nord",
      familyId: "f1",
      familyHead: true,
      phone: "+33 6 12 34 56 78",
      homePhone: "04 78 00 00 00",
      email: "lea@example.org",
      address: '3 rue "Haute"; Lyon',
      active: false,
      notes: "ligne 1\nligne 2",
    });
    const rows = exportPeopleCsv([full]).split("\r\n");
    expect(rows[1]).toBe(
      'Léa;Morel;F;Non baptisé;Pionnier auxiliaire;2010-05-02;1990-01-31;oui;Nord;Léa Morel;oui;\'+33 6 12 34 56 78;04 78 00 00 00;lea@example.org;"3 rue ""Haute""; Lyon";non;"ligne 1\nligne 2"',
    );
  });

  it.each([
    ["elder", "Ancien"],
    ["ms", "Assistant ministériel"],
    ["student", "Élève"],
  ] as const)("status %s is written %s", (status, label) => {
    expect(exportPeopleCsv([person({ status })]).split("\r\n")[1].split(";")[3]).toBe(label);
  });

  it.each([
    ["regular", "Pionnier permanent"],
    ["special", "Pionnier spécial"],
    ["continuousAuxiliary", "Pionnier auxiliaire continu"],
    ["missionary", "Missionnaire"],
  ] as const)("pioneer %s is written %s", (pioneer, label) => {
    expect(exportPeopleCsv([person({ pioneer })]).split("\r\n")[1].split(";")[4]).toBe(label);
  });

  it("sorts rows by last name then first name joined, and names a family after its head", () => {
    // Given in list order (last name, then first name); the head comes second.
    const list = [
      person({ firstName: "Anne", lastName: "Dupont", familyId: "f" }),
      person({ firstName: "Marc", lastName: "Dupont", familyId: "f", familyHead: true }),
      person({ firstName: "Eve", lastName: "Duval", familyId: "g" }),
      person({ firstName: "Zoé", lastName: "Roy" }),
      person({ firstName: "Anne", lastName: "Royer" }),
    ];
    const rows = exportPeopleCsv(list).split("\r\n").slice(1, -1);
    expect(rows.map((r) => r.split(";").slice(0, 2).join(" "))).toEqual(["Anne Dupont", "Marc Dupont", "Eve Duval", "Anne Royer", "Zoé Roy"]);
    expect(rows.map((r) => r.split(";")[9])).toEqual(["Marc Dupont", "Marc Dupont", "Eve Duval", "", ""]);
  });

  it("names the file after the UTC date", () => {
    expect(exportFileName(Date.UTC(2025, 2, 12, 23, 30))).toBe("tvl-personnes-2025-03-12.csv");
  });
});
