// @vitest-environment node
import { describe, expect, it } from "vitest";
import { NO_PEOPLE_LIST, NOT_A_LIST, OLD_EXCEL, readImportFile, remap } from "./readImportFile";
import { workbook } from "./testZip";

const latin1 = (text: string) => Uint8Array.from([...text].map((c) => c.charCodeAt(0)));
const utf8 = (text: string) => new TextEncoder().encode(text);

describe("readImportFile", () => {
  it("a windows-1252 semicolon file", async () => {
    const sheet = await readImportFile("liste.csv", latin1("Pr\xe9nom;Nom;Sexe\r\nL\xe9a;C\x9cur;Fr\xe8re\r\n"));
    expect(sheet).toEqual({ name: "liste.csv", rows: [["Prénom", "Nom", "Sexe"], ["Léa", "Cœur", "Frère"]], headerRow: 0, mapping: ["firstName", "lastName", "gender"], notices: [] });
  });

  it("a workbook is known by its first bytes, whatever its name", async () => {
    const bytes = await workbook({ sheet: `<row><c t="inlineStr"><is><t>Vorname</t></is></c><c t="inlineStr"><is><t>Nachname</t></is></c></row><row><c t="inlineStr"><is><t>Hans</t></is></c><c t="inlineStr"><is><t>Weber</t></is></c></row>` });
    const sheet = await readImportFile("personen.csv", bytes);
    expect(sheet.rows).toEqual([["Vorname", "Nachname"], ["Hans", "Weber"]]);
    expect(sheet.mapping).toEqual(["firstName", "lastName"]);
  });

  it.each([
    ["LE", [0xff, 0xfe], (c: number) => [c & 0xff, c >> 8]],
    ["BE", [0xfe, 0xff], (c: number) => [c >> 8, c & 0xff]],
  ])("a UTF-16 %s tab-separated file with its byte-order mark", async (_order, bom, unit) => {
    const text = "Prénom\tNom\tSexe\r\nLéa\tCœur\tSœur\r\n";
    const bytes = Uint8Array.from([...bom, ...Array.from({ length: text.length }, (_, i) => unit(text.charCodeAt(i))).flat()]);
    const sheet = await readImportFile("export.txt", bytes);
    expect(sheet).toMatchObject({ rows: [["Prénom", "Nom", "Sexe"], ["Léa", "Cœur", "Sœur"]], headerRow: 0, mapping: ["firstName", "lastName", "gender"] });
  });

  it("a semicolon file under a title line without separator", async () => {
    const sheet = await readImportFile("liste.csv", utf8("Liste des proclamateurs\r\nPrénom;Nom;Statut\r\nJean;Dupont;Ancien\r\n"));
    expect(sheet).toMatchObject({ headerRow: 1, mapping: ["firstName", "lastName", "status"] });
    expect(sheet.rows[2]).toEqual(["Jean", "Dupont", "Ancien"]);
  });

  it("no title row: the first row is the header and every column is ignored", async () => {
    const sheet = await readImportFile("x.txt", utf8("a\tb\tc\nd\te\n"));
    expect(sheet).toMatchObject({ headerRow: 0, mapping: [null, null, null] });
  });

  it.each([
    ["old.XLS", latin1("\xd0\xcf\x11\xe0 old"), OLD_EXCEL],
    ["one.csv", utf8("Prénom;Nom\n"), NO_PEOPLE_LIST],
    ["empty.csv", utf8(""), NO_PEOPLE_LIST],
    ["photo.xlsx", Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]), NOT_A_LIST],
    ["scan.csv", latin1("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"), NOT_A_LIST],
    ["photo.txt", Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46]), NOT_A_LIST],
    ["data.csv", latin1("Pr\xe9nom;Nom\n\x00\x01\x02;x\n"), NOT_A_LIST],
    ["old.csv", latin1("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\x00\x00"), OLD_EXCEL],
  ])("%s fails", async (name, bytes, message) => {
    await expect(readImportFile(name, bytes)).rejects.toThrow(message);
  });
});

describe("remap", () => {
  it.each([
    [["firstName", "lastName", null], 2, "firstName", [null, "lastName", "firstName"]],
    [["firstName", "lastName", null], 0, null, [null, "lastName", null]],
    [["firstName", "lastName", "phone"], 1, "lastName", ["firstName", "lastName", "phone"]],
  ] as const)("%j, column %i to %s", (mapping, column, field, expected) => {
    expect(remap([...mapping], column, field)).toEqual(expected);
  });
});
