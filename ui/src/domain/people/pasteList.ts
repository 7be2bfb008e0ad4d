// Lines typed or pasted into the paste list, read into new people.

import { parseGender } from "../import/gender";
import { recogniseHeader } from "../import/headers";
import type { Pioneer, Status } from "../vocabulary";

export interface PastedPerson {
  first: string;
  last: string;
  gender: "M" | "F";
  status: Status;
  pioneer?: Pioneer;
}

// A line whose first two pieces are name-column titles, as the people import
// recognises them, is a pasted spreadsheet's title row, not a person.
const nameFields = new Set(["firstName", "lastName", "fullName"]);

function isNameTitle(piece: string): boolean {
  const field = recogniseHeader(piece);
  return field !== undefined && nameFields.has(field);
}

function pieces(line: string): string[] {
  return line.split(/[;\t,]/).map((p) => p.trim());
}

function isTitleRow(line: string): boolean {
  const parts = pieces(line);
  return parts.length >= 2 && isNameTitle(parts[0]) && isNameTitle(parts[1]);
}

function readStatus(text: string): Status {
  const t = text.toLowerCase();
  if (t.includes("ancien") || t.includes("elder")) return "elder";
  if (t.includes("assistant") || t.includes("ms")) return "ms";
  if (t.includes("non") || t.includes("unbap")) return "unbaptized";
  if (t.includes("élève") || t.includes("eleve") || t.includes("student")) return "student";
  return "publisher";
}

function hasWord(text: string, word: string): boolean {
  return new RegExp(`(^|[^A-Za-z0-9_])${word}($|[^A-Za-z0-9_])`).test(text);
}

function readPioneer(text: string): Pioneer | undefined {
  const t = text.toLowerCase();
  if (t.includes("spécial") || t.includes("special")) return "special";
  if (t.includes("permanent") || t.includes("regular") || hasWord(t, "pp")) return "regular";
  if (t.includes("auxiliaire") || t.includes("auxiliary") || hasWord(t, "pa")) return "continuousAuxiliary";
  return undefined;
}

function readLine(line: string): PastedPerson {
  const parts = pieces(line);
  if (parts.length < 2) {
    const blank = line.search(/\s/);
    const first = blank < 0 ? line : line.slice(0, blank);
    const last = blank < 0 ? "" : line.slice(blank + 1).trim();
    return { first, last, gender: "M", status: "publisher" };
  }
  const person: PastedPerson = {
    first: parts[0],
    last: parts[1],
    gender: parts.length > 2 ? (parseGender(parts[2]) ?? "M") : "M",
    status: parts.length > 3 ? readStatus(parts[3]) : "publisher",
  };
  const pioneer = readPioneer(parts.slice(3).join(" "));
  if (pioneer) person.pioneer = pioneer;
  return person;
}

/** Every non-empty line is one person, except a title row on the first line. */
export function readPastedList(text: string): PastedPerson[] {
  const lines = text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length > 0 && isTitleRow(lines[0])) lines.shift();
  return lines.map(readLine);
}
