// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Person } from "../../data/schema";
import {
  FILE_GONE, MAX_COLUMNS, MAX_FILE_BYTES, MAX_ROWS, PREVIEW_LIMIT, PROTECTED_EXCEL, tooLargeText, tooManyColumnsText, tooManyRowsText,
} from "./importLimits";
import { ImportSession } from "./importSession";
import { isEncryptedPackage, oleEntryNames } from "./ole";
import { parseCsvBounded } from "./parseCsv";
import { OLD_EXCEL, readChosenFile, readImportFile, type ChosenFile } from "./readImportFile";
import { oleFile } from "./testOle";
import { workbook } from "./testZip";

const utf8 = (text: string) => new TextEncoder().encode(text);
const csv = (rows: string[][]) => utf8(rows.map((r) => r.join(";")).join("\r\n") + "\r\n");
const people = (n: number) => [["Prénom", "Nom", "Sexe"], ...Array.from({ length: n }, (_, i) => [`P${i}`, "Roy", "F"])];
const wideRow = (n: number, first: string[]) => [...first, ...Array.from({ length: n - first.length }, (_, i) => `c${i}`)];

describe("the bounds of a people list", () => {
  it.each([
    ["at the row bound", csv(people(MAX_ROWS)), MAX_ROWS, 3, []],
    ["one row over", csv(people(MAX_ROWS + 1)), MAX_ROWS, 3, [tooManyRowsText(MAX_ROWS + 1)]],
    ["50,000 rows", csv(people(50000)), MAX_ROWS, 3, [tooManyRowsText(50000)]],
    ["at the column bound", csv([wideRow(MAX_COLUMNS, ["Prénom", "Nom"]), wideRow(MAX_COLUMNS, ["A", "B"])]), 1, MAX_COLUMNS, []],
    ["2,000 columns", csv([wideRow(2000, ["Prénom", "Nom"]), wideRow(2000, ["A", "B"])]), 1, MAX_COLUMNS, [tooManyColumnsText(2000)]],
  ] as const)("%s", async (_name, bytes, dataRows, width, notices) => {
    const sheet = await readImportFile("liste.csv", bytes);
    expect(sheet.rows.length - sheet.headerRow - 1).toBe(dataRows);
    expect(sheet.rows[sheet.headerRow]).toHaveLength(width);
    expect(sheet.mapping).toHaveLength(width);
    expect(sheet.notices).toEqual(notices);
  });

  it("a wide header under a title line is counted by its own width, and the kept rows are the first ones", async () => {
    const rows = [["Liste"], wideRow(300, ["Prénom", "Nom"]), ...people(MAX_ROWS + 3).slice(1)];
    const sheet = await readImportFile("liste.csv", csv(rows));
    expect(sheet.headerRow).toBe(1);
    expect(sheet.notices).toEqual([tooManyRowsText(MAX_ROWS + 3), tooManyColumnsText(300)]);
    expect(sheet.rows.at(-1)).toEqual([`P${MAX_ROWS - 1}`, "Roy", "F"]);
  });

  it("a workbook is held to the same bounds", async () => {
    const cells = (texts: string[]) => texts.map((t) => `<c t="inlineStr"><is><t>${t}</t></is></c>`).join("");
    const sheetXml = [wideRow(250, ["Prénom", "Nom"]), ["Anne", "Roy"]].map((r) => `<row>${cells(r)}</row>`).join("");
    const sheet = await readImportFile("liste.xlsx", await workbook({ sheet: sheetXml }));
    expect(sheet.rows[0]).toHaveLength(MAX_COLUMNS);
    expect(sheet.notices).toEqual([tooManyColumnsText(250)]);
  });

  it("cells right of the bound are skipped unread, quotes and line breaks in them included", () => {
    const text = `a;b;"x;\ny";z\n"1";2;3;"4\n5"\nlast;row\n`;
    expect(parseCsvBounded(text, { maxRows: 10, maxColumns: 2 })).toEqual({ rows: [["a", "b"], ["1", "2"], ["last", "row"]], totalRows: 3, widths: [4, 4, 2], cut: [], ends: [13, 27, 36], unclosed: [], runOn: [] });
    expect(parseCsvBounded(text, { maxRows: 1, maxColumns: 9 })).toEqual({ rows: [["a", "b", "x;\ny", "z"]], totalRows: 3, widths: [4], cut: [], ends: [13], unclosed: [], runOn: [] });
    // A row whose kept cells are all empty is dropped; one of blanks only is not counted.
    expect(parseCsvBounded(";;x\n \t;\ny\n", { maxRows: 10, maxColumns: 2 })).toEqual({ rows: [["y"]], totalRows: 2, widths: [1], cut: [], ends: [10], unclosed: [], runOn: [] });
  });

  it.each([
    [MAX_FILE_BYTES + 1, "Fichier trop volumineux (20 Mo) : une liste de personnes tient en moins de 20 Mo."],
    [100 * 1024 * 1024, "Fichier trop volumineux (100 Mo) : une liste de personnes tient en moins de 20 Mo."],
  ])("a file of %i bytes is refused before it is read", async (size, message) => {
    const file: ChosenFile = { name: "grand.csv", size, arrayBuffer: () => Promise.reject(new Error("read whole")) };
    await expect(readChosenFile(file)).rejects.toThrow(message);
    expect(tooLargeText(size)).toBe(message);
  });

  it.each([
    ["NotFoundError", "The object can not be found here."],
    ["NotReadableError", "The I/O read operation failed."],
  ])("a file gone since it was chosen (%s) reads in French", async (name, text) => {
    const file: ChosenFile = { name: "liste.csv", size: 10, arrayBuffer: () => Promise.reject(new DOMException(text, name)) };
    await expect(readChosenFile(file)).rejects.toThrow(FILE_GONE);
  });

  it("the texts", () => {
    expect([tooManyRowsText(50000), tooManyColumnsText(2000)]).toEqual([
      "Le fichier compte 50\u202f000 lignes : seules les 5\u202f000 premières sont lues.",
      "Le fichier compte 2\u202f000 colonnes : seules les 200 premières sont proposées.",
    ]);
    expect(FILE_GONE).toBe("Le fichier n’a pas pu être lu : il a été modifié, déplacé ou supprimé depuis qu’il a été choisi. Choisissez-le à nouveau.");
  });
});

describe("compound files", () => {
  it.each([
    ["a workbook saved with a password", oleFile(["EncryptionInfo", "EncryptedPackage"]), PROTECTED_EXCEL],
    ["its package alone", oleFile(["EncryptedPackage"]), PROTECTED_EXCEL],
    ["an old workbook", oleFile(["Workbook", "\u0005SummaryInformation"]), OLD_EXCEL],
    ["a directory spread over two sectors", oleFile(["a", "b", "c", "d", "EncryptionInfo"]), PROTECTED_EXCEL],
  ])("%s", async (_name, bytes, message) => {
    await expect(readImportFile("liste.xlsx", bytes)).rejects.toThrow(message);
  });

  it("reads the directory's names, and nothing past a damaged chain", () => {
    expect(oleEntryNames(oleFile(["EncryptionInfo", "EncryptedPackage"]))).toEqual(["Root Entry", "EncryptionInfo", "EncryptedPackage"]);
    const cut = oleFile(["EncryptionInfo"]).slice(0, 1024);
    expect(isEncryptedPackage(cut)).toBe(false);
    expect(oleEntryNames(Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0]))).toEqual([]);
  });
});

describe("the import's worker session", () => {
  const stored = { id: "p1", firstName: "P1", lastName: "Roy", gender: "F", status: "publisher", privileges: [], active: true, updatedAt: 1 } as Person;

  it("reads a chosen file and answers the columns, the counts, the first actions and the writes", async () => {
    const session = new ImportSession();
    const rows = [...people(MAX_ROWS + 10), ["", "Sans prénom", ""]];
    rows[3] = ["P2", "Roy", ""];
    const view = await session.read(new File([csv(rows)], "liste.csv"));
    expect(view).toEqual({
      name: "liste.csv", header: ["Prénom", "Nom", "Sexe"], samples: ["P0", "Roy", "F"], mapping: ["firstName", "lastName", "gender"],
      dataRows: MAX_ROWS, notices: [tooManyRowsText(MAX_ROWS + 11)],
    });
    const plan = session.plan(view.mapping, [stored]);
    expect(plan.counts).toEqual({ create: MAX_ROWS - 1, update: 0, same: 1, check: 0 });
    expect(plan.toCheck).toBe(1);
    expect(plan.preview).toHaveLength(PREVIEW_LIMIT);
    // The row to check comes first.
    expect(plan.preview[0].person).toMatchObject({ firstName: "P2", lastName: "Roy" });
    expect(plan.writes).toBe(MAX_ROWS - 1);
    const last = session.takeWrites(MAX_ROWS - 3, 100);
    expect(last.map((a) => [a.action, a.person.firstName])).toEqual([["create", `P${MAX_ROWS - 2}`], ["create", `P${MAX_ROWS - 1}`]]);
    expect(session.takeWrites(MAX_ROWS, 100)).toEqual([]);
    // Another mapping plans the same rows again.
    const noNames = session.plan(["firstName", null, "gender"], [stored]);
    expect(noNames.counts.same).toBe(0);
  });

  it("a refused file leaves no sheet behind", async () => {
    const session = new ImportSession();
    await session.read(new File([csv(people(2))], "liste.csv"));
    await expect(session.read(new File([oleFile(["EncryptedPackage"]) as Uint8Array<ArrayBuffer>], "liste.xlsx"))).rejects.toThrow(PROTECTED_EXCEL);
    expect(session.plan(["firstName", "lastName"], []).counts.create).toBe(0);
  });
});
