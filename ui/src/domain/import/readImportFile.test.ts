import { describe, expect, it } from "vitest";
import { NO_PEOPLE_LIST, OLD_EXCEL, readImportFile, remap } from "./readImportFile";
import { workbook } from "./testZip";

const latin1 = (text: string) => Uint8Array.from([...text].map((c) => c.charCodeAt(0)));
const utf8 = (text: string) => new TextEncoder().encode(text);

describe("readImportFile", () => {
  it("a windows-1252 semicolon file", async () => {
    const sheet = await readImportFile("liste.csv", latin1("Pr\xe9nom;Nom;Sexe\r\nL\xe9a;C\x9cur;Fr\xe8re\r\n"));
    expect(sheet).toEqual({ name: "liste.csv", rows: [["Prénom", "Nom", "Sexe"], ["Léa", "Cœur", "Frère"]], headerRow: 0, mapping: ["firstName", "lastName", "gender"] });
  });

  it("a workbook is known by its first bytes, whatever its name", async () => {
    const bytes = await workbook({ sheet: `<row><c t="inlineStr"><is><t>Vorname</t></is></c><c t="inlineStr"><is><t>Nachname</t></is></c></row><row><c t="inlineStr"><is><t>Hans</t></is></c><c t="inlineStr"><is><t>Weber</t></is></c></row>` });
    const sheet = await readImportFile("personen.csv", bytes);
    expect(sheet.rows).toEqual([["Vorname", "Nachname"], ["Hans", "Weber"]]);
    expect(sheet.mapping).toEqual(["firstName", "lastName"]);
  });

  it("no title row: the first row is the header and every column is ignored", async () => {
    const sheet = await readImportFile("x.txt", utf8("a\tb\tc\nd\te\n"));
    expect(sheet).toMatchObject({ headerRow: 0, mapping: [null, null, null] });
  });

  it.each([
    ["old.XLS", latin1("\xd0\xcf\x11\xe0 old"), OLD_EXCEL],
    ["one.csv", utf8("Prénom;Nom\n"), NO_PEOPLE_LIST],
    ["empty.csv", utf8(""), NO_PEOPLE_LIST],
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
