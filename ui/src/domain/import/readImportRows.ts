// Turns the data rows of a people list, under a column mapping, into people
// and the keys that the file really gives.

import type { Person } from "../../data/schema";
import { privilegesFor, type Pioneer, type Status } from "../vocabulary";
import { foldText, normalizeHeader } from "./fold";
import { parseGender } from "./gender";
import type { ImportField, ImportMapping } from "./headers";
import { detectDateOrder, parseDate, type DateOrder } from "./importDates";
import { isYes, parsePioneer, parseStatus, readAnointed } from "./words";

/** A complete new person, without id. */
export type ImportPerson = Pick<Person, "firstName" | "lastName" | "gender" | "status" | "privileges" | "active"> & Partial<Person>;

export interface ImportRow {
  person: ImportPerson;
  /** Keys the file provides, in the fixed order of `givenOrder`. */
  given: string[];
  family?: string;
  warnings: string[];
}

export interface ImportOptions {
  dateOrder?: DateOrder;
}

const givenOrder = ["firstName", "lastName", "status", "gender", "pioneer", "baptism", "birth", "anointed", "group", "phone",
  "homePhone", "email", "address", "notes", "familyHead", "active"];

// Our own export writes a cell that a spreadsheet would take for a formula
// with a leading apostrophe; reading it back removes that one apostrophe.
const GUARDED = /^'[=+\-@\t\r]/;

export function unguardCell(text: string): string {
  return GUARDED.test(text) ? text.slice(1) : text;
}

const inactiveStatusWords = ["inacti", "inativ", "untatig", "moved", "demenage", "deceased", "decede", "fallecido", "falecido",
  "verstorben", "removed", "disfellowship", "exclu"];
const inactiveTitles = new Set(["inactive", "inactif", "inactivo", "inativo", "untatig"]);
const inactiveStarts = ["no", "non", "n", "false", "faux", "0", "nein", "nao", "inacti", "inativ", "untatig"];

function splitFullName(full: string): [string, string] {
  const commas = full.split(",").length - 1;
  if (commas === 1) {
    const [last, first] = full.split(",");
    return [first.trim(), last.trim()];
  }
  const words = full.split(/\s+/).filter((w) => w !== "");
  return [words[0] ?? "", words.slice(1).join(" ")];
}

export function readImportRows(
  rows: readonly (readonly string[])[],
  headerRow: number,
  mapping: ImportMapping,
  options: ImportOptions = {},
): ImportRow[] {
  const columns = new Map<ImportField, number>();
  mapping.forEach((field, col) => {
    if (field !== null && !columns.has(field)) columns.set(field, col);
  });
  const dataRows = rows.slice(headerRow + 1);
  const cellOf = (row: readonly string[], field: ImportField): string => {
    const col = columns.get(field);
    if (col === undefined || col >= row.length) return "";
    return unguardCell((row[col] ?? "").trim());
  };
  const dateCells: string[] = [];
  for (const row of dataRows) dateCells.push(cellOf(row, "baptism"), cellOf(row, "birth"));
  const order = options.dateOrder ?? detectDateOrder(dateCells, "dmy");
  const activeCol = columns.get("active");
  const activeTitle = activeCol === undefined ? "" : normalizeHeader(rows[headerRow]?.[activeCol] ?? "");
  const pioneerMapped = (["pioneer", "regularPioneer", "auxPioneer", "specialPioneer"] as const).some((f) => columns.has(f));

  const out: ImportRow[] = [];
  for (const row of dataRows) {
    const cell = (field: ImportField) => cellOf(row, field);
    let first = cell("firstName");
    let last = cell("lastName");
    const full = cell("fullName");
    if (first === "" && last === "" && full !== "") [first, last] = splitFullName(full);
    if (first === "" && last === "") continue;

    const given = new Set<string>(["firstName", "lastName"]);
    const warnings: string[] = [];

    const statusCell = cell("status");
    let status: Status | undefined = parseStatus(statusCell);
    const appointed = parseStatus(cell("appointment"));
    if (appointed === "elder" || appointed === "ms") status = appointed;
    const elderCell = cell("elder");
    const msCell = cell("ms");
    if (isYes(elderCell) || parseStatus(elderCell) === "elder") status = "elder";
    else if ((isYes(msCell) || parseStatus(msCell) === "ms") && status !== "elder") status = "ms";
    const baptizedCell = cell("baptized");
    if (status === undefined && baptizedCell !== "") status = isYes(baptizedCell) ? "publisher" : "unbaptized";
    if (status === undefined && cell("baptism") !== "") status = "publisher";
    if (status !== undefined) given.add("status");

    let gender = parseGender(cell("gender"));
    if (gender !== undefined) given.add("gender");
    else if (status !== "elder" && status !== "ms") warnings.push("sexe non indiqué");
    gender ??= "M";

    let pioneer: Pioneer | undefined;
    if (isYes(cell("specialPioneer"))) pioneer = "special";
    else if (isYes(cell("regularPioneer"))) pioneer = "regular";
    else if (isYes(cell("auxPioneer"))) pioneer = "continuousAuxiliary";
    else pioneer = parsePioneer(cell("pioneer")) ?? (statusCell !== "" ? parsePioneer(statusCell + " " + cell("pioneer")) : undefined);
    if (pioneerMapped || pioneer !== undefined) given.add("pioneer");

    const person: ImportPerson = {
      firstName: first,
      lastName: last,
      gender,
      status: status ?? "publisher",
      active: true,
      appAccess: true,
      privileges: [],
    };
    if (pioneer !== undefined) person.pioneer = pioneer;
    const set = (key: string, value: unknown) => {
      if (value === undefined || value === null || value === "") return;
      person[key] = value;
      given.add(key);
    };

    for (const [field, label] of [["baptism", "date de baptême"], ["birth", "date de naissance"]] as const) {
      const text = cell(field);
      if (text === "") continue;
      const date = parseDate(text, order);
      if (date === undefined) warnings.push(`${label} illisible (${text})`);
      set(field, date);
    }
    const anointed = cell("anointed");
    if (anointed !== "") set("anointed", readAnointed(anointed));
    for (const field of ["group", "phone", "homePhone", "email"] as const) set(field, cell(field));
    const address = [
      [cell("address"), cell("address2")].filter((p) => p !== "").join(" "),
      [cell("zip"), cell("city")].filter((p) => p !== "").join(" "),
      cell("state"),
    ].filter((p) => p !== "");
    set("address", address.join(", "));
    set("notes", cell("notes"));
    const head = cell("familyHead");
    if (head !== "") set("familyHead", isYes(head));

    const foldedStatus = foldText(statusCell);
    const activeCell = cell("active");
    if (inactiveStatusWords.some((w) => foldedStatus.includes(w))) {
      set("active", false);
    } else if (activeCell !== "") {
      if (inactiveTitles.has(activeTitle)) set("active", !isYes(activeCell));
      else {
        const folded = foldText(activeCell);
        set("active", isYes(activeCell) || !inactiveStarts.some((s) => folded.startsWith(s)));
      }
    }

    person.privileges = privilegesFor(person);
    const family = cell("family");
    out.push({
      person,
      given: givenOrder.filter((k) => given.has(k)),
      family: family === "" ? undefined : family,
      warnings,
    });
  }
  return out;
}
