// Who may take a slot, what stands in their way, and who has waited longest.

import { unavailability, unavailabilityText, type AssignmentHistory } from "../data/history";
import type { Assignment, Person, Week } from "../data/schema";
import { weeksBetween } from "./dates";
import { assignmentKey, studentFits, weekSlots, type Slot } from "./slots";

export interface PickerContext {
  weekOf: string;
  slot: Slot;
  currentId?: string;
  currentName?: string;
  busy: ReadonlySet<string>;
  requiredGender?: "M" | "F";
  lastFor: (personId: string) => string | undefined;
}

export interface PickerRow {
  person: Person;
  eligible: boolean;
  away?: string;
  busy: boolean;
  since?: number;
}

const schoolPrivileges = new Set(["bibleReading", "studentPart", "assistant"]);

export function isEligible(person: Person, slot: Slot, requiredGender: string | undefined): boolean {
  const privileges = Array.isArray(person.privileges) ? person.privileges : [];
  if (!privileges.includes(slot.privilege)) return false;
  if (requiredGender && person.gender !== requiredGender) return false;
  if (schoolPrivileges.has(slot.privilege)) {
    const kind = slot.privilege === "studentPart" ? slot.studentType : undefined;
    if (!studentFits(person, kind, slot.aux)) return false;
  }
  return true;
}

/** One row per active person, in the people's order. */
export function pickerRows(ctx: PickerContext, people: readonly Person[]): PickerRow[] {
  const rows: PickerRow[] = [];
  for (const person of people) {
    if (person.active !== true) continue;
    const reason = unavailability(person, ctx.weekOf, ctx.slot.meeting);
    const last = ctx.lastFor(person.id);
    const since = last === undefined ? undefined : weeksBetween(last, ctx.weekOf);
    rows.push({
      person,
      eligible: isEligible(person, ctx.slot, ctx.requiredGender),
      away: reason ? unavailabilityText(reason) : undefined,
      busy: ctx.busy.has(person.id) && person.id !== ctx.currentId,
      since: since === undefined || Number.isNaN(since) ? undefined : since,
    });
  }
  return rows;
}

export function rowScore(row: PickerRow): number {
  return (row.eligible ? 0 : 1000) + (row.away !== undefined || row.busy ? 500 : 0) - (row.since ?? 999);
}

/** A row in list order with its name as the search compares it. */
export interface RankedRow {
  row: PickerRow;
  name: string;
}

/** Every row, longest-waiting first (ties keep the people's order), ranked once per opening. */
export function rankRows(rows: readonly PickerRow[]): RankedRow[] {
  // Array.prototype.sort is stable.
  return rows
    .map((row) => ({ row, score: rowScore(row), name: `${row.person.firstName ?? ""} ${row.person.lastName ?? ""}`.toLowerCase() }))
    .sort((a, b) => a.score - b.score)
    .map(({ row, name }) => ({ row, name }));
}

/** The keystroke path: a filter over rows already ranked, nothing sorted again. */
export function filterRanked(ranked: readonly RankedRow[], search: string, everyone: boolean): PickerRow[] {
  const needle = search.trim().toLowerCase();
  const out: PickerRow[] = [];
  for (const { row, name } of ranked) if ((everyone || row.eligible) && (needle === "" || name.includes(needle))) out.push(row);
  return out;
}

/** The rows to list, longest-waiting first; ties keep the people's order. */
export function visibleRows(rows: readonly PickerRow[], search: string, everyone: boolean): PickerRow[] {
  return filterRanked(rankRows(rows), search, everyone);
}

export function sinceText(since: number | undefined): string {
  if (since === undefined) return "Jamais pour cette partie";
  return since > 0 ? `Il y a ${since} sem.` : `Prévu dans ${Math.abs(since)} sem.`;
}

/** The picker's context for one slot of the shown week, frozen at opening. */
export function pickerContext(
  weekOf: string,
  slot: Slot,
  program: Week | undefined,
  auxClass: boolean,
  assignments: Readonly<Record<string, Assignment>>,
  peopleById: ReadonlyMap<string, Person>,
  history: AssignmentHistory,
): PickerContext {
  const entry = assignments[assignmentKey(weekOf, slot.key)];
  const currentId = typeof entry?.personId === "string" && entry.personId !== "" ? entry.personId : undefined;
  const currentName = typeof entry?.name === "string" && entry.name !== "" ? entry.name : undefined;
  const busy = new Set<string>();
  for (const other of weekSlots(program, auxClass)) {
    if (other.key === slot.key || other.meeting !== slot.meeting) continue;
    const id = assignments[assignmentKey(weekOf, other.key)]?.personId;
    if (typeof id === "string" && id !== "") busy.add(id);
  }
  let requiredGender: "M" | "F" | undefined = slot.gender;
  if (slot.pairedWith) {
    const studentId = assignments[assignmentKey(weekOf, slot.pairedWith)]?.personId;
    const student = typeof studentId === "string" ? peopleById.get(studentId) : undefined;
    requiredGender = student?.gender === "M" || student?.gender === "F" ? student.gender : undefined;
  }
  const privilege = slot.privilege;
  return {
    weekOf,
    slot,
    currentId,
    currentName,
    busy,
    requiredGender,
    lastFor: (personId) => history.near(personId, privilege, weekOf),
  };
}
