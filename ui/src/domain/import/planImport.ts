// Matching the rows of a file with the stored people, and the plan of what
// the import creates, updates or leaves unchanged.

import type { Person } from "../../data/schema";
import { privilegesFor } from "../vocabulary";
import { foldText } from "./fold";
import type { ImportRow } from "./readImportRows";

export type ImportActionKind = "create" | "update" | "same";

export interface ImportAction {
  action: ImportActionKind;
  /** The stored person's id (update and same). */
  id?: string;
  /** The record to save; for update and same, the stored one with the file's changes and without updatedAt. */
  person: Partial<Person>;
  /** Keys that change, in the order the file gives them. */
  changes: string[];
  warnings: string[];
}

export interface ImportPlan {
  actions: ImportAction[];
  /** Rows left out because an earlier row of the file has the same names. */
  duplicates: number;
}

const keyChar = (ch: string) => /[a-z0-9]/.test(ch) || (/[\p{L}\p{N}]/u.test(ch) && !/\p{Script=Latin}/u.test(ch));

/**
 * The names folded to their letters and digits, blanks, hyphens, accents and
 * case aside. Names in other scripts keep their own letters; names of signs
 * only are matched as written. Never empty for a name that is not blank.
 */
export function personMatchKey(firstName: string, lastName: string): string {
  let key = "";
  for (const ch of foldText(firstName + lastName)) if (keyChar(ch)) key += ch;
  if (key !== "") return key;
  return `${firstName} ${lastName}`.trim().replace(/\s+/g, " ").toLowerCase();
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The plan for the rows, given the stored people in the people list's order
 * (when two share a key, the later one is matched).
 */
export function planImport(stored: readonly Person[], rows: readonly ImportRow[], newFamilySuffix: () => string): ImportPlan {
  const byKey = new Map<string, Person>();
  for (const p of stored) {
    const key = personMatchKey(p.firstName ?? "", p.lastName ?? "");
    if (key !== "") byKey.set(key, p);
  }
  const matchOf = (row: ImportRow) => byKey.get(personMatchKey(row.person.firstName, row.person.lastName));

  const familyIds = new Map<string, string>();
  const families: string[] = [];
  for (const row of rows) {
    if (row.family === undefined) continue;
    if (!familyIds.has(row.family)) families.push(row.family);
    const matchedFamily = matchOf(row)?.familyId;
    if (!familyIds.has(row.family) && typeof matchedFamily === "string" && matchedFamily !== "") {
      familyIds.set(row.family, matchedFamily);
    }
  }
  for (const family of families) if (!familyIds.has(family)) familyIds.set(family, "fam-" + newFamilySuffix());

  const seen = new Set<string>();
  const actions: ImportAction[] = [];
  let duplicates = 0;
  for (const row of rows) {
    const key = personMatchKey(row.person.firstName, row.person.lastName);
    if (seen.has(key)) {
      duplicates++;
      continue;
    }
    seen.add(key);
    const planned: Partial<Person> = { ...row.person };
    const given = [...row.given];
    if (row.family !== undefined) {
      planned.familyId = familyIds.get(row.family);
      given.push("familyId");
    }
    const match = byKey.get(key);
    if (!match) {
      actions.push({ action: "create", person: planned, changes: [], warnings: row.warnings });
      continue;
    }
    const person: Partial<Person> = { ...match };
    delete person.updatedAt;
    const changes: string[] = [];
    for (const k of given) {
      if (k === "firstName" || k === "lastName") continue;
      const value = planned[k];
      const current = person[k];
      if (value === undefined || value === null || same(value, current)) continue;
      if (value === false && (current === undefined || current === null || current === false)) continue;
      person[k] = value;
      changes.push(k);
    }
    if (changes.includes("status") || changes.includes("gender")) person.privileges = privilegesFor(person);
    actions.push({ action: changes.length > 0 ? "update" : "same", id: match.id, person, changes, warnings: row.warnings });
  }
  return { actions, duplicates };
}

/** Stores every create and update in one transaction; unchanged people are not written. */
export function applyImport(
  actions: readonly ImportAction[],
  savePerson: (person: Partial<Person>) => string,
  transact: (fn: () => void) => void,
): { created: number; updated: number } {
  let created = 0;
  let updated = 0;
  transact(() => {
    for (const a of actions) {
      if (a.action === "create") {
        const { id: _ignored, ...fresh } = a.person;
        savePerson(fresh);
        created++;
      } else if (a.action === "update") {
        savePerson({ ...a.person, id: a.id });
        updated++;
      }
    }
  });
  return { created, updated };
}
