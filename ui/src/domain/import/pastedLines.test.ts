import { describe, expect, it } from "vitest";
import type { Person } from "../../data/schema";
import { exportPeopleCsv } from "../people/exportCsv";
import { MAX_ROWS, tooManyLinesText } from "./importLimits";
import { readPaste } from "./pastedLines";
import { readImportFile } from "./readImportFile";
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
