// The cells of one pasted line without a title row above it, read by their
// place: first name, last name, gender, then status and pioneer words.

import { parseGender } from "../import/gender";
import type { Pioneer, Status } from "../vocabulary";

export interface PastedPerson {
  first: string;
  last: string;
  gender: "M" | "F";
  status: Status;
  pioneer?: Pioneer;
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

/** One row of cells as a person; a single cell is split at its first blank. */
export function readPastedRow(cells: readonly string[]): PastedPerson {
  const parts = cells.map((c) => c.trim());
  if (parts.length < 2) {
    const line = parts[0] ?? "";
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
