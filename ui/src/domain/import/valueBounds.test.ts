// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  cutValuesText, FILE_CHANGED, FILE_GONE, MAX_ROWS, MAX_VALUE_CHARS, runOnQuoteText, tooManyLinesText, unclosedQuoteText,
} from "./importLimits";
import { ImportSession } from "./importSession";
import { parseCsvBounded } from "./parseCsv";
import { readPaste } from "./pastedLines";
import { readChosenFile, readImportFile, type ChosenFile } from "./readImportFile";
import { workbook } from "./testZip";

const utf8 = (text: string) => new TextEncoder().encode(text);
const list = (n: number, at?: (i: number) => string) =>
  ["Prénom;Nom;Sexe;Notes", ...Array.from({ length: n }, (_, i) => at?.(i) ?? `P${i};Roy;F;note ${i}`)].join("\r\n") + "\r\n";
const big = (n: number) => "x".repeat(n);

describe("one value is held to its bound", () => {
  const bounds = { maxRows: 10, maxColumns: 10, maxCell: 5 };
  it.each([
    ["at the bound", "a;12345\nb;c\n", [["a", "12345"], ["b", "c"]], []],
    ["one over", "a;123456\nb;c\n", [["a", "12345"], ["b", "c"]], [1]],
    ["a quoted cell over several lines, then the next row", 'a;"1\n2\n3\n4"\nb;abcdefgh\n', [["a", "1\n2\n3"], ["b", "abcde"]], [1, 5]],
    ["blank lines between rows count as lines", "a;b\n\n\nxxxxxxx\n", [["a", "b"], ["xxxxx"]], [4]],
    ["CR LF and lone CR end lines", "a;b\r\nc\rxxxxxxxxx;d\r\n", [["a", "b"], ["c"], ["xxxxx", "d"]], [3]],
  ])("%s", (_name, text, rows, cut) => {
    const csv = parseCsvBounded(text, bounds);
    expect(csv.rows).toEqual(rows);
    expect(csv.cut).toEqual(cut);
  });

  it("a file of one 15 MB cell keeps a bounded cell and names its line", async () => {
    const text = `Prénom;Nom;Notes\r\nAnne;Roy;${big(15 * 1024 * 1024)}\r\nLuc;Roy;court\r\n`;
    const sheet = await readImportFile("liste.csv", utf8(text));
    expect(sheet.rows.map((r) => r.map((c) => c.length))).toEqual([[6, 3, 5], [4, 3, MAX_VALUE_CHARS], [3, 3, 5]]);
    expect(sheet.notices).toEqual([cutValuesText([2])]);
  });

  it("20 people with one note of 5 MB: every row read, the long one named", async () => {
    const sheet = await readImportFile("liste.csv", utf8(list(20, (i) => `P${i};Roy;F;${i === 7 ? big(5 * 1024 * 1024) : "n"}`)));
    expect(sheet.rows).toHaveLength(21);
    expect(Math.max(...sheet.rows.flat().map((c) => c.length))).toBe(MAX_VALUE_CHARS);
    expect(sheet.notices).toEqual([cutValuesText([9])]);
  });

  it("a workbook's long cell is cut and its row named", async () => {
    const cells = (texts: string[]) => texts.map((t) => `<c t="inlineStr"><is><t>${t}</t></is></c>`).join("");
    const sheetXml = [["Prénom", "Nom", "Notes"], ["Anne", "Roy", "n"], ["Luc", "Roy", big(MAX_VALUE_CHARS + 1)]]
      .map((r) => `<row>${cells(r)}</row>`).join("");
    const sheet = await readImportFile("liste.xlsx", await workbook({ sheet: sheetXml }));
    expect(sheet.rows[2][2]).toHaveLength(MAX_VALUE_CHARS);
    expect(sheet.notices).toEqual([cutValuesText([3])]);
  });

  it.each([
    [[4], "Ligne 4 : une valeur de plus de 4\u202f000 caractères est coupée."],
    [[2, 9], "Lignes 2, 9 : des valeurs de plus de 4\u202f000 caractères sont coupées."],
    [[1, 2, 3, 4, 5, 6, 7], "Lignes 1, 2, 3, 4, 5 et 2 autres : des valeurs de plus de 4\u202f000 caractères sont coupées."],
  ])("the notice for lines %j", (lines, text) => expect(cutValuesText(lines)).toBe(text));
});

describe("a quote that never closes", () => {
  it.each([
    // The reading of well-formed quotes stays as it is: line breaks, separators and doubled quotes inside.
    ["well-formed", 'Prénom;Nom;Notes\nAnne;Roy;"a\nb;""c"""\nLuc;Roy;d\n', [["Anne", "Roy", 'a\nb;"c"'], ["Luc", "Roy", "d"]], []],
    ["opened in the last column of line 3",
      'Prénom;Nom;Notes\nAnne;Roy;x\nLuc;Roy;"clé\nZoé;Roy;y\nEva;Roy;z\n',
      [["Anne", "Roy", "x"], ["Luc", "Roy", '"clé'], ["Zoé", "Roy", "y"], ["Eva", "Roy", "z"]], [unclosedQuoteText(3, 3)]],
    ["opened in the first column, no line break at the end",
      'Prénom;Nom\nAnne;Roy\n"Luc;Roy\nEva;Roy',
      [["Anne", "Roy"], ['"Luc', "Roy"], ["Eva", "Roy"]], [unclosedQuoteText(3, 2)]],
  ])("%s", async (_name, text, data, notices) => {
    const sheet = await readImportFile("liste.csv", utf8(text));
    expect(sheet.rows.slice(sheet.headerRow + 1)).toEqual(data);
    expect(sheet.notices).toEqual(notices);
  });

  it("a 5,000-row list whose second row opens a quote keeps its 5,000 rows and says where", async () => {
    const text = list(MAX_ROWS, (i) => `P${i};Roy;F;${i === 1 ? '"début de note' : `note ${i}`}`);
    const session = new ImportSession();
    const view = await session.read(new File([utf8(text)], "liste.csv"));
    expect(view.dataRows).toBe(MAX_ROWS);
    expect(view.notices).toEqual([unclosedQuoteText(3, MAX_ROWS - 1)]);
    expect(session.plan(view.mapping, []).counts.create).toBe(MAX_ROWS);
  });

  it("the notice", () => {
    expect(unclosedQuoteText(3, 4999)).toBe(
      "Ligne 3 : un guillemet ouvert n’est jamais refermé (il prenait 4\u202f999 lignes jusqu’à la fin du fichier) ; il est lu comme un caractère ordinaire.",
    );
  });
});

describe("a quote that runs on past its line to text", () => {
  const rows = (n: number, row: (i: number) => string) => Array.from({ length: n }, (_, i) => row(i)).join("\n");
  const rows1000 = Array.from({ length: 1000 }, (_, i) => [`P${i}`, "Roy", "n"]);
  it.each([
    // A note over lines closed before a separator, a line end or the end, blanks between included, stays one value.
    ["a note over lines, then a separator", 'Prénom;Nom;Notes;Groupe\nAnne;Roy;"a;\nb";1\nLuc;Roy;"c\nd"  ;2\nEva;Roy;"e\nf"',
      [["Anne", "Roy", "a;\nb", "1"], ["Luc", "Roy", "c\nd", "2"], ["Eva", "Roy", "e\nf"]], []],
    // On its own line, text after the closing quote joins the value, as before.
    ["closed before text on its own line", 'Prénom;Nom\n"Anne" Marie;Roy', [["Anne Marie", "Roy"]], []],
    ["two stray quotes pair up across rows",
      'Prénom;Nom;Notes\nAnne;Roy;"x\nLuc;Roy;y\nZoé;Roy;"z\nEva;Roy;w\n',
      [["Anne", "Roy", '"x'], ["Luc", "Roy", "y"], ["Zoé", "Roy", '"z'], ["Eva", "Roy", "w"]],
      [runOnQuoteText(2, 3), unclosedQuoteText(4, 2)]],
    // Closed well, yet over the value bound and with separators on its later lines: rows, not a note.
    ["closed well after taking rows past the value bound",
      `Prénom;Nom;Notes\nAnne;Roy;"x\n${rows(1000, (i) => `P${i};Roy;n`)}\nEva;Roy;w"\nLuc;Roy;z`,
      [["Anne", "Roy", '"x'], ...rows1000, ["Eva", "Roy", 'w"'], ["Luc", "Roy", "z"]], [runOnQuoteText(2, 1002, true)]],
    // A long note over lines without separators on them stays one value, cut and named.
    ["a long note over two lines", `Prénom;Nom;Notes\nAnne;Roy;"${big(MAX_VALUE_CHARS)}\nfin"\nLuc;Roy;z`,
      [["Anne", "Roy", big(MAX_VALUE_CHARS)], ["Luc", "Roy", "z"]], [cutValuesText([2])]],
    ["the closing one opens its row", 'Prénom;Nom\n"Anne;Roy\n"Luc;Roy\n"Eva";Roy\n',
      [['"Anne', "Roy"], ['"Luc', "Roy"], ["Eva", "Roy"]], [runOnQuoteText(2, 2), runOnQuoteText(3, 2)]],
  ])("%s", async (_name, text, data, notices) => {
    const sheet = await readImportFile("liste.csv", utf8(text));
    expect(sheet.rows.slice(sheet.headerRow + 1)).toEqual(data);
    expect(sheet.notices).toEqual(notices);
  });

  it("two stray quotes 3,000 rows apart in a 5,000-row list: every row read, the first named before the plan", async () => {
    const text = list(MAX_ROWS, (i) => `P${i};Roy;F;${i === 1 || i === 3000 ? `"note ${i}` : `note ${i}`}`);
    const session = new ImportSession();
    const view = await session.read(new File([utf8(text)], "liste.csv"));
    expect(view.dataRows).toBe(MAX_ROWS);
    // Row 2 is on line 3, below the title row; the quote of row 3,001 then never closes.
    expect(view.notices).toEqual([runOnQuoteText(3, 3000), unclosedQuoteText(3002, MAX_ROWS - 3000)]);
    expect(session.plan(view.mapping, []).counts.create).toBe(MAX_ROWS);
  });

  it("the same list pasted: every line a person, row 2 named", () => {
    const text = Array.from({ length: MAX_ROWS }, (_, i) => `P${i};Roy;F;${i === 1 || i === 3000 ? '"' : ""}note ${i}`).join("\n");
    const { view, writes } = readPaste(text);
    expect(view.count).toBe(MAX_ROWS);
    expect(view.notices[0]).toBe(runOnQuoteText(2, 3000));
    expect(writes[2999].person.firstName).toBe("P2999");
  });

  it("the notice", () => {
    expect(runOnQuoteText(3, 3000)).toBe(
      "Ligne 3 : un guillemet ouvert prenait 3\u202f000 lignes en une seule valeur, jusqu’à un guillemet suivi de texte ; il est lu comme un caractère ordinaire.",
    );
  });

  it("past eight stray quotes the rest is read as it comes, in time linear in the text", () => {
    const text = Array.from({ length: 40 }, (_, i) => `P${i};${i % 2 ? '"' : ""}Roy`).join("\n");
    const csv = parseCsvBounded(text, { maxRows: 100, maxColumns: 10, rereadUnclosed: true });
    expect(csv.unclosed.length + csv.runOn.length).toBe(8);
    expect(csv.rows.length).toBeLessThan(40);
  });
});

describe("a pasted list goes the file's way", () => {
  it.each([
    ["a line at the bound", `Anne ${big(MAX_VALUE_CHARS - 5)}\nLuc Roy`, 2, []],
    ["a line over it, after blank lines", `Anne Roy\n\n  \nLuc ${big(MAX_VALUE_CHARS)}\n`, 2, [cutValuesText([4])]],
    ["CR LF lines", "Anne;Roy;F\r\nLuc;Roy;M\r\n", 2, []],
  ])("%s", (_name, text, count, notices) => {
    const { view, writes } = readPaste(text);
    expect(view.notices).toEqual(notices);
    expect(Math.max(...writes.map((w) => `${w.person.firstName} ${w.person.lastName}`.length))).toBeLessThanOrEqual(MAX_VALUE_CHARS);
    expect(view.count).toBe(count);
  });

  it("5,000 lines are all written; 50,000 are read to the row bound and counted", async () => {
    const lines = (n: number) => Array.from({ length: n }, (_, i) => `P${i}; Roy; ${i % 2 ? "F; proclamatrice" : "M; ancien"}`).join("\n");
    const session = new ImportSession();
    const view = session.paste(lines(MAX_ROWS));
    expect(view).toMatchObject({ count: MAX_ROWS, notices: [] });
    expect(view.first).toHaveLength(30);
    const written: unknown[] = [];
    for (let from = 0; ; from += 100) {
      const slice = session.takeWrites(from, 100);
      if (slice.length === 0) break;
      written.push(...slice);
    }
    expect(written).toHaveLength(MAX_ROWS);
    expect(written[MAX_ROWS - 1]).toEqual({
      action: "create", changes: [], warnings: [],
      person: { firstName: `P${MAX_ROWS - 1}`, lastName: "Roy", gender: "F", status: "publisher", privileges: expect.any(Array), active: true, appAccess: true },
    });
    expect(written[0]).toMatchObject({ person: { firstName: "P0", gender: "M", status: "elder" } });
    expect(session.paste(lines(50000))).toMatchObject({ count: MAX_ROWS, notices: [tooManyLinesText(50000)] });
  });
});

describe("a file changed after it was chosen", () => {
  const content = utf8("Prénom;Nom\nAnne;Roy\nLuc;Roy\n");
  const chosen = { size: content.length, lastModified: 1000 };
  // As the platform reads it: the size of the choice kept, the time of change read now.
  const file = (over: { bytes?: Uint8Array; fails?: boolean; lastModified?: number; movesTo?: number }): ChosenFile => {
    let lastModified = over.lastModified ?? 1000;
    return {
      name: "liste.csv",
      size: content.length,
      get lastModified() {
        return lastModified;
      },
      arrayBuffer: async () => {
        if (over.movesTo !== undefined) lastModified = over.movesTo;
        if (over.fails) throw new DOMException("The object can not be found here.", "NotFoundError");
        return (over.bytes ?? content).slice().buffer as ArrayBuffer;
      },
    };
  };
  it.each([
    ["cut within the second it was written: read padded with zeros", file({ bytes: Uint8Array.from([...content.slice(0, 10), ...new Uint8Array(content.length - 10)]) }), FILE_CHANGED],
    ["read shorter than chosen", file({ bytes: content.slice(0, 10) }), FILE_CHANGED],
    ["cut, rewritten or appended to later: the platform refuses it, its time of change kept since", file({ fails: true }), FILE_CHANGED],
    ["changed while it was read", file({ movesTo: 2000 }), FILE_CHANGED],
    ["removed: refused, and its time is the moving present", file({ fails: true, movesTo: 5123 }), FILE_GONE],
  ])("%s", async (_name, changed, message) => {
    await expect(readChosenFile(changed, chosen)).rejects.toThrow(message);
  });

  it("an unchanged file reads", async () => {
    expect((await readChosenFile(file({}), chosen)).rows).toHaveLength(3);
  });
});
