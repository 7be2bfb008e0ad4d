import { describe, expect, it } from "vitest";
import type { Person } from "../../data/schema";
import { exportPeopleCsv } from "../people/exportCsv";
import { MAX_ROWS, tooManyLinesText } from "./importLimits";
import { mayPassRowBound, readPaste } from "./pastedLines";
import { HEADER_SEARCH, readImportFile } from "./readImportFile";
import { readImportRows } from "./readImportRows";

// The people that the file import reads from the same text, saved as a file.
async function asFile(text: string) {
  const sheet = await readImportFile("liste.csv", new TextEncoder().encode(text));
  return readImportRows(sheet.rows, sheet.headerRow, sheet.mapping).map((row) => row.person);
}

const rows = (n: number, row: (i: number) => string) => Array.from({ length: n }, (_, i) => row(i));
const stored = (extra: Partial<Person>): Person =>
  ({ id: "x", firstName: "", lastName: "", gender: "M", status: "publisher", privileges: [], active: true, ...extra }) as Person;

describe("a CSV export pasted with its title row", () => {
  it.each<[string, string, number, [string, string][], string[]]>([
    ["a title row and 5,000 people", ["Prénom;Nom;Sexe", ...rows(MAX_ROWS, (i) => `P${i};Roy;F`)].join("\r\n"), MAX_ROWS,
      [["P0", "Roy"], ["P1", "Roy"]], []],
    ["a title row and 5,001 people", ["Prénom;Nom", ...rows(MAX_ROWS + 1, (i) => `P${i};Roy`)].join("\n"), MAX_ROWS,
      [["P0", "Roy"]], [tooManyLinesText(MAX_ROWS + 1)]],
    ["last name first", "Nom;Prénom;Sexe\nDupont;Jean;M\nMorel;Léa;F", 2, [["Jean", "Dupont"], ["Léa", "Morel"]], []],
    ["a number column first", "N°;Prénom;Nom;Sexe\n1;Jean;Dupont;M\n2;Léa;Morel;F\n", 2, [["Jean", "Dupont"], ["Léa", "Morel"]], []],
    ["a quoted comma", 'Prénom,Nom,Sexe\nJean,"Dupont, dit Jeannot",M\n', 1, [["Jean", "Dupont, dit Jeannot"]], []],
    ["tabs, titles in English, a title line above", "People 2026\nLast Name\tFirst Name\tGender\nRoy\tAnn\tF", 1,
      [["Ann", "Roy"]], []],
  ])("%s", async (_name, text, count, names, notices) => {
    const { view, writes } = readPaste(text);
    expect(view.count).toBe(count);
    expect(view.notices).toEqual(notices);
    expect(writes.slice(0, names.length).map((w) => [w.person.firstName, w.person.lastName])).toEqual(names);
    expect(writes.map((w) => w.person)).toEqual(await asFile(text));
  });

  it("our own export reads back whole, its other columns included", async () => {
    const text = exportPeopleCsv([
      stored({ firstName: "Léa", lastName: "Morel", gender: "F", pioneer: "regular", phone: "06 12 34 56 78", notes: "a; b\nc" }),
      stored({ firstName: "Jean", lastName: "Dupont, dit Jeannot", status: "elder", privileges: [] }),
    ]);
    const { view, writes } = readPaste(text);
    expect(view.first).toEqual([
      { first: "Jean", last: "Dupont, dit Jeannot", gender: "M", status: "elder" },
      { first: "Léa", last: "Morel", gender: "F", status: "publisher", pioneer: "regular" },
    ]);
    expect(writes[1].person).toMatchObject({ phone: "06 12 34 56 78", notes: "a; b\nc" });
    expect(writes.map((w) => w.person)).toEqual(await asFile(text));
  });

  it.each([
    ["one name a line", "Jean Morel\nLéa Roy\n", [["Jean", "Morel", "M"], ["Léa", "Roy", "M"]]],
    ["the list's own format", "Jean; Morel; M; ancien\nLéa; Roy; F; proclamateur", [["Jean", "Morel", "M"], ["Léa", "Roy", "F"]]],
  ])("a list without title row is read by place: %s", (_name, text, people) => {
    expect(readPaste(text).writes.map((w) => [w.person.firstName, w.person.lastName, w.person.gender])).toEqual(people);
  });
});

describe("a paste that may pass the row bound", () => {
  const kept = MAX_ROWS + HEADER_SEARCH;
  it.each<[string, string, boolean]>([
    ["as many lines as rows kept", rows(kept, (i) => `P${i}`).join("\n"), false],
    ["one more", rows(kept + 1, (i) => `P${i}`).join("\n"), true],
    ["CR LF lines", rows(kept + 1, (i) => `P${i}`).join("\r\n"), true],
    ["lone CR lines", rows(kept + 1, (i) => `P${i}`).join("\r"), true],
    ["lone CRs and LFs", [...rows(kept / 2, (i) => `P${i}`), ...rows(kept / 2 + 1, (i) => `Q${i}`)].join("\r").replace(/\rQ0/, "\nQ0"), true],
    ["CR LF lines at the bound", rows(kept, (i) => `P${i}`).join("\r\n"), false],
  ])("%s", (_name, text, passes) => expect(mayPassRowBound(text)).toBe(passes));

  it("the text read ends with the last row read, a quoted line break in it", () => {
    const text = ["Nom;Prénom;Notes", ...rows(MAX_ROWS + 2, (i) => `Roy;P${i};${i === MAX_ROWS - 1 ? '"a\nb"' : "n"}`)].join("\r\n");
    const { view } = readPaste(text);
    expect(text.slice(0, view.kept)).toBe(text.split("\r\n").slice(0, MAX_ROWS + 1).join("\r\n") + "\r\n");
    expect(readPaste(rows(MAX_ROWS, (i) => `P${i}`).join("\n")).view.kept).toBeUndefined();
  });
});
