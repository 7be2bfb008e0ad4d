// The paste list's text, read as a file's text is (separators, quotes, the
// bounds of a people list and a title row with its columns), each bound that
// left something out said in a notice. Without a title row, each line's cells
// are read by their place.

import { agree, counted } from "../plural";
import { privilegesFor } from "../vocabulary";
import { readPastedRow, type PastedPerson } from "../people/pasteList";
import { detectHeaderRow, type ImportField, type ImportMapping } from "./headers";
import { MAX_ROWS, tooManyLinesText } from "./importLimits";
import type { ImportAction } from "./planImport";
import { HEADER_SEARCH, readTextRows, valueNotices } from "./readImportFile";
import { readImportRows } from "./readImportRows";

const nameFields = new Set<ImportField | null>(["firstName", "lastName", "fullName"]);

/**
 * The file's header row, taken as a title row when most of its cells are
 * titles and it names people: a pasted line such as "Anne;Roy;F;proclamateur;pa"
 * holds two titles too, yet is a person.
 */
function titleRow(rows: readonly (readonly string[])[]): { headerRow: number; mapping: ImportMapping } | undefined {
  const detected = detectHeaderRow(rows);
  if (detected.headerRow < 0) return undefined;
  const filled = rows[detected.headerRow].filter((cell) => cell !== "").length;
  const titles = detected.mapping.filter((field) => field !== null).length;
  if (titles * 2 <= filled || !detected.mapping.some((field) => nameFields.has(field))) return undefined;
  return detected;
}

/** The new person a line read by place gives. */
export function pastedPerson(line: PastedPerson): ImportAction["person"] {
  const person: ImportAction["person"] = {
    firstName: line.first,
    lastName: line.last,
    gender: line.gender,
    status: line.status,
    privileges: privilegesFor({ gender: line.gender, status: line.status }),
    active: true,
    appAccess: true,
  };
  if (line.pioneer) person.pioneer = line.pioneer;
  return person;
}

export interface PastedList {
  people: ImportAction["person"][];
  notices: string[];
  /** When rows were left out: the length of the text up to the end of the last row read. */
  kept?: number;
}

/** Whether a text may hold more rows than a list reads: more lines than the rows kept. */
export function mayPassRowBound(text: string): boolean {
  let lines = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) if (++lines > MAX_ROWS + HEADER_SEARCH) return true;
  // A lone CR ends a line too.
  for (let at = text.indexOf("\r"); at >= 0; at = text.indexOf("\r", at + 1)) {
    if (text[at + 1] !== "\n" && ++lines > MAX_ROWS + HEADER_SEARCH) return true;
  }
  return false;
}

/** The people of a pasted text: below a title row, as the file import reads its rows; else by place. */
export function readPastedList(text: string): PastedList {
  const read = readTextRows(text);
  const title = titleRow(read.rows);
  const start = title ? title.headerRow + 1 : 0;
  const rows = read.rows.slice(0, start + MAX_ROWS);
  const people = title
    ? readImportRows(rows, title.headerRow, title.mapping).map((row) => row.person)
    : rows.map((cells) => pastedPerson(readPastedRow(cells)));
  const lines = read.total - start;
  const notices = [...(lines > MAX_ROWS ? [tooManyLinesText(lines)] : []), ...valueNotices(read)];
  return lines > MAX_ROWS ? { people, notices, kept: read.ends?.[rows.length - 1] } : { people, notices };
}

/** What the paste list shows: the people read, the first of them, and what the reading left out or changed. */
export interface PasteView {
  count: number;
  /** Of them, the people read as sisters; the others are added as brothers. */
  sisters?: number;
  first: PastedPerson[];
  notices: string[];
  /** When rows were left out: the length of the text up to the end of the last row read. */
  kept?: number;
}

/** Badges drawn under the text. */
export const PASTE_SHOWN = 30;

const shown = (p: ImportAction["person"]): PastedPerson => ({
  first: p.firstName ?? "",
  last: p.lastName ?? "",
  gender: p.gender === "F" ? "F" : "M",
  status: p.status ?? "publisher",
  ...(p.pioneer ? { pioneer: p.pioneer } : {}),
});

/** The people of a pasted text, as creates, and its view. */
export function readPaste(text: string): { view: PasteView; writes: ImportAction[] } {
  const { people, notices, kept } = readPastedList(text);
  const writes = people.map((person): ImportAction => ({ action: "create", person, changes: [], warnings: [] }));
  const sisters = people.reduce((n, p) => (p.gender === "F" ? n + 1 : n), 0);
  const view: PasteView = { count: people.length, sisters, first: people.slice(0, PASTE_SHOWN).map(shown), notices };
  if (kept !== undefined) view.kept = kept;
  return { view, writes };
}

const added = (n: number, as: string) => `${counted(n, "personne")} ${agree(n, "est", "sont")} ${agree(n, "ajoutée")} comme ${agree(n, as)}`;

/**
 * What the list adds, in words: a line without F is a brother, with a
 * brother's parts; where to change it afterwards.
 */
export function pasteRolesText(count: number, sisters: number): string | undefined {
  if (count === 0) return undefined;
  const brothers = count - sisters;
  let text: string;
  if (sisters === 0) text = count === 1 ? "Cette personne est ajoutée comme frère" : `Les ${count} personnes sont ajoutées comme frères`;
  else if (brothers === 0) text = count === 1 ? "Cette personne est ajoutée comme sœur" : `Les ${count} personnes sont ajoutées comme sœurs`;
  else text = `${added(brothers, "frère")}, ${added(sisters, "sœur")}`;
  if (brothers > 0) text += `, ${brothers === 1 ? "le frère" : "chaque frère"} avec les attributions d’un frère`;
  return `${text}. Pour changer le sexe, le statut ou les attributions d’une personne, ouvrez ensuite sa fiche (Personnes, puis un clic sur son nom).`;
}
