// Matching the rows of a file with the stored people, and the plan of what
// the import creates, updates or leaves unchanged.

import type { Actions } from "../../data/actions";
import type { Person } from "../../data/schema";
import { privilegesFor } from "../vocabulary";
import { foldText } from "./fold";
import type { ImportRow } from "./readImportRows";

/** `check`: a row whose names are ambiguous; it is shown and never written. */
export type ImportActionKind = "create" | "update" | "same" | "check";

/** Why a row is left to check; each leaves every stored person as it is. */
export const SHARED_NAME_STORED = "plusieurs personnes portent ce nom : rien n’est modifié";
export const SHARED_NAME_ROWS = "nom présent sur plusieurs lignes : rien n’est modifié";
export const REPEATED_ROW = "nom déjà lu sur une ligne précédente : ligne ignorée";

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
 * The plan for the rows. A key that names two stored people (a father and
 * son of one name), or that several rows share while a stored person has it,
 * updates nobody: guessing would give one the other's data. Such rows are
 * planned as `check`, as is every later row repeating a key of the file.
 */
export function planImport(stored: readonly Person[], rows: readonly ImportRow[], newFamilySuffix: () => string): ImportPlan {
  const byKey = new Map<string, Person>();
  const storedCount = new Map<string, number>();
  for (const p of stored) {
    const key = personMatchKey(p.firstName ?? "", p.lastName ?? "");
    if (key === "") continue;
    byKey.set(key, p);
    storedCount.set(key, (storedCount.get(key) ?? 0) + 1);
  }
  const rowCount = new Map<string, number>();
  for (const row of rows) {
    const key = personMatchKey(row.person.firstName, row.person.lastName);
    rowCount.set(key, (rowCount.get(key) ?? 0) + 1);
  }
  // The one stored person a key names without doubt, if any.
  const uniqueMatch = (key: string) =>
    storedCount.get(key) === 1 && rowCount.get(key) === 1 ? byKey.get(key) : undefined;
  const matchOf = (row: ImportRow) => uniqueMatch(personMatchKey(row.person.firstName, row.person.lastName));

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
  for (const row of rows) {
    const key = personMatchKey(row.person.firstName, row.person.lastName);
    const repeated = seen.has(key);
    seen.add(key);
    const planned: Partial<Person> = { ...row.person };
    const given = [...row.given];
    if (row.family !== undefined) {
      planned.familyId = familyIds.get(row.family);
      given.push("familyId");
    }
    const storedWithKey = storedCount.get(key) ?? 0;
    const reason =
      storedWithKey > 1 ? SHARED_NAME_STORED : storedWithKey === 1 && (rowCount.get(key) ?? 0) > 1 ? SHARED_NAME_ROWS : repeated ? REPEATED_ROW : undefined;
    if (reason !== undefined) {
      actions.push({ action: "check", person: planned, changes: [], warnings: [reason, ...row.warnings] });
      continue;
    }
    const match = uniqueMatch(key);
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
  return { actions };
}

/** Writes per transaction when an import is applied in slices. */
export const APPLY_SLICE = 100;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Writes the plan's creates and updates, `take` answering them a slice at a
 * time (empty at the end): one transaction per slice, and the page's thread
 * free between slices while the next one is fetched.
 */
/** What an import writes with: a new person whole, a stored one by its changed fields only. */
export type ImportWriter = Pick<Actions, "savePerson" | "updatePerson">;

/**
 * The fields an update sets: those the file changes (and the privileges they
 * redo), so that the rest of the record stays as stored now, whole.
 */
export function updatedFields(a: ImportAction): Partial<Person> {
  const person = a.person as Record<string, unknown>;
  const keys = [...a.changes];
  if (a.changes.includes("status") || a.changes.includes("gender")) keys.push("privileges");
  return Object.fromEntries(keys.map((k) => [k, person[k]])) as Partial<Person>;
}

export async function applyImportSlices(
  take: (from: number, count: number) => Promise<readonly ImportAction[]>,
  write: ImportWriter,
  transact: (fn: () => void) => void,
  slice: number = APPLY_SLICE,
  /** Told the writes stored so far after each slice. */
  onSlice?: (written: number) => void,
): Promise<{ created: number; updated: number }> {
  let created = 0;
  let updated = 0;
  for (let from = 0; ; ) {
    const writes = await take(from, slice);
    if (writes.length === 0) break;
    transact(() => {
      for (const a of writes) {
        if (a.action === "create") {
          const { id: _ignored, ...fresh } = a.person;
          write.savePerson(fresh);
          created++;
        } else if (a.action === "update" && a.id !== undefined) {
          // A person deleted meanwhile is not brought back.
          if (write.updatePerson(a.id, () => updatedFields(a))) updated++;
        }
      }
    });
    from += writes.length;
    onSlice?.(from);
  }
  return { created, updated };
}

/**
 * Stores every create and update; unchanged people are not written. A plan
 * of up to `slice` writes is one transaction; a longer one is written one
 * slice per transaction, the page's thread given back between slices (the
 * whole of thousands of rows in one transaction would freeze the window).
 */
export function applyImport(
  actions: readonly ImportAction[],
  write: ImportWriter,
  transact: (fn: () => void) => void,
  slice: number = APPLY_SLICE,
  pause: () => Promise<void> = nextTask,
): Promise<{ created: number; updated: number }> {
  const writes = actions.filter((a) => a.action === "create" || a.action === "update");
  const take = async (from: number, count: number) => {
    if (from > 0 && from < writes.length) await pause();
    return writes.slice(from, from + count);
  };
  return applyImportSlices(take, write, transact, slice);
}
