// The person editor's rules: how a draft changes, what the family select
// offers, how small forms turn into stored entries, and what a save writes.

import { ageOn } from "../slots";
import {
  appointmentsByStatus,
  needLabels,
  privilegesFor,
  statusLabels,
  type MeetingScope,
  type Status,
} from "../vocabulary";
import { isAbsent, optList, sameValue, type Away, type EmergencyContact, type Outgoing, type Person } from "../../data/schema";
import { counted } from "../plural";
import { boundValue } from "../valueBound";

/** A person being edited; a new one has no id yet. */
export type PersonDraft = Partial<Person>;

export function newPersonDraft(): PersonDraft {
  return {
    firstName: "",
    lastName: "",
    gender: "M",
    status: "publisher",
    privileges: privilegesFor({ gender: "M", status: "publisher" }),
    active: true,
    away: [],
    appAccess: true,
  };
}

/** A copy of a stored person to edit: the editor always holds a list of absences. */
export function draftFromPerson(person: Person): PersonDraft {
  return { ...person, away: Array.isArray(person.away) ? [...person.away] : [] };
}

function isEmptyValue(value: unknown): boolean {
  return isAbsent(value) || value === "" || (Array.isArray(value) && value.length === 0);
}

/** Sets a key; an optional field emptied leaves the record without it. */
export function setOptional(draft: PersonDraft, key: string, value: unknown): PersonDraft {
  const next: Record<string, unknown> = { ...draft };
  if (isEmptyValue(value)) delete next[key];
  else next[key] = value;
  return next as PersonDraft;
}

/** Merges a patch (absent values remove their key), then redoes roles and privileges. */
export function recomputeChange(draft: PersonDraft, patch: Record<string, unknown>): PersonDraft {
  const next: Record<string, unknown> = { ...draft };
  for (const [key, value] of Object.entries(patch)) {
    if (isAbsent(value)) delete next[key];
    else next[key] = value;
  }
  const status = next.status as Status | undefined;
  const offered = status === "elder" || status === "ms" ? (appointmentsByStatus[status] ?? []) : [];
  const roles = optList(next.roles as string[] | undefined).filter((r) => (offered as string[]).includes(r));
  if (roles.length > 0) next.roles = roles;
  else delete next.roles;
  next.privileges = privilegesFor(next as PersonDraft);
  return next as PersonDraft;
}

/** A sister is never an elder nor a ministerial servant. */
export function genderPatch(draft: PersonDraft, gender: "M" | "F"): Record<string, unknown> {
  if (gender === "F" && (draft.status === "elder" || draft.status === "ms")) return { gender, status: "publisher" };
  return { gender };
}

export function toggleIn<T>(list: readonly T[] | null | undefined, value: T): T[] {
  const items = Array.isArray(list) ? list : [];
  return items.includes(value) ? items.filter((v) => v !== value) : [...items, value];
}

export interface FamilyOption {
  id: string;
  label: string;
}

/** The families of the other stored people, in the order of the sorted list. */
export function familyOptions(sortedPeople: readonly Person[], editingId: string | undefined): FamilyOption[] {
  const groups = new Map<string, Person[]>();
  for (const p of sortedPeople) {
    if (editingId !== undefined && p.id === editingId) continue;
    if (typeof p.familyId !== "string" || p.familyId === "") continue;
    let members = groups.get(p.familyId);
    if (!members) groups.set(p.familyId, (members = []));
    members.push(p);
  }
  return [...groups].map(([id, members]) => {
    const head = members.find((m) => m.familyHead === true) ?? members[0];
    const names = members.map((m) => m.firstName ?? "").join(", ");
    return { id, label: `Famille ${head.lastName ?? ""} (${names})` };
  });
}

/** The stored people sharing the draft's family, the edited person excepted. */
export function familyMembers(sortedPeople: readonly Person[], familyId: string | null | undefined, editingId: string | undefined): Person[] {
  if (typeof familyId !== "string" || familyId === "") return [];
  return sortedPeople.filter((p) => p.familyId === familyId && p.id !== editingId);
}

/** Talk numbers typed freely: 1 to 999, no repeats, ascending. */
export function parseTalkNumbers(text: string): number[] {
  const numbers = text
    .split(/[^0-9]+/)
    .filter((piece) => piece !== "")
    .map(Number)
    .filter((n) => n >= 1 && n <= 999);
  return [...new Set(numbers)].sort((a, b) => a - b);
}

export interface AwayInput {
  from: string;
  to: string;
  meetings: MeetingScope;
  note: string;
}

export function canAddAway(from: string, to: string): boolean {
  return from !== "" && to !== "" && !(to < from);
}

export function awayFromForm(input: AwayInput): Away {
  const away: Away = { from: input.from, to: input.to };
  if (input.meetings !== "all") away.meetings = input.meetings;
  const note = input.note.trim();
  if (note !== "") away.note = note;
  return away;
}

export function canAddOutgoing(date: string, congregation: string): boolean {
  return date !== "" && congregation.trim() !== "";
}

export function outgoingFromForm(date: string, congregation: string, talk: string): Outgoing {
  const entry: Outgoing = { date, congregation: congregation.trim() };
  if (talk !== "") entry.talk = Number(talk);
  return entry;
}

export function emergencyFromForm(name: string, relation: string, phone: string): EmergencyContact {
  const contact: EmergencyContact = { name: name.trim() };
  if (relation !== "") contact.relation = relation;
  if (phone !== "") contact.phone = phone;
  return contact;
}

/** "Attributions habituelles d’un(e) …", with the needs taken into account. */
export function partsBanner(draft: PersonDraft): string {
  const status = (statusLabels[draft.status as Status] ?? "").toLowerCase();
  let text = `Attributions habituelles d’un${draft.gender === "F" ? "e" : ""} ${status}`;
  const needs = optList(draft.needs).map((n) => ((needLabels as Record<string, string>)[n] ?? n).toLowerCase());
  if (needs.length > 0) text += `, compte tenu des besoins (${needs.join(", ")})`;
  return text + ".";
}

export function birthHint(birth: string | null | undefined, today: string): string | undefined {
  const age = ageOn(birth, today);
  return age === undefined ? undefined : counted(age, "an");
}

export function baptismHint(baptism: string | null | undefined, gender: string | null | undefined, today: string): string | undefined {
  const n = ageOn(baptism, today);
  if (n === undefined) return undefined;
  return `Baptisé${gender === "F" ? "e" : ""} depuis ${n} ${n > 1 ? "ans" : "an"}`;
}

// Three-way merge of a list: what the draft added or removed, plus what was
// added or removed elsewhere while the editor was open.
function mergeList(original: readonly unknown[], draft: readonly unknown[], current: readonly unknown[]): unknown[] {
  const has = (list: readonly unknown[], item: unknown) => list.some((x) => sameValue(x, item));
  const removedElsewhere = original.filter((x) => !has(current, x));
  const addedElsewhere = current.filter((x) => !has(original, x) && !has(draft, x));
  return [...draft.filter((x) => !has(removedElsewhere, x)), ...addedElsewhere];
}

/**
 * A list as shown (its texts cut to the bound) with each entry still stored
 * given back whole, so that writing it keeps the end of a long text.
 */
export function wholeEntries<T>(shownList: readonly T[], stored: readonly T[], shown: <V>(value: V) => V = boundValue): T[] {
  const seen = stored.map((entry) => shown(entry));
  return shownList.map((entry) => {
    const at = seen.findIndex((s) => sameValue(s, entry));
    return at >= 0 ? stored[at] : entry;
  });
}

/**
 * The record to store when the editor saves: the stored person as it is now
 * (`current`, whole), with the changes the draft made since it was opened.
 * Keys the draft did not touch keep their stored value, so a write made
 * meanwhile by another computer or the phone relay is not lost, nor the end
 * of a text longer than the editor shows (it opens the record cut to
 * `shown`); absences are merged entry by entry.
 */
export function recordToSave(
  original: PersonDraft,
  draft: PersonDraft,
  current: Person | undefined,
  shown: <V>(value: V) => V = boundValue,
): PersonDraft {
  const edited: PersonDraft = {
    ...draft,
    firstName: (draft.firstName ?? "").trim(),
    lastName: (draft.lastName ?? "").trim(),
  };
  if (!current) return edited;
  const result: Record<string, unknown> = { ...current };
  const keys = new Set([...Object.keys(original), ...Object.keys(edited)]);
  for (const key of keys) {
    if (key === "id" || key === "updatedAt") continue;
    const before = (original as Record<string, unknown>)[key];
    const after = (edited as Record<string, unknown>)[key];
    if (key === "away") {
      // Entries compared as the editor shows them; those kept are stored whole.
      const seen = optList(shown(current).away);
      result.away = wholeEntries(mergeList(optList(before as Away[]), optList(after as Away[]), seen), optList(current.away), shown);
    } else if (!sameValue(before, after)) {
      if (isAbsent(after)) delete result[key];
      else result[key] = after;
    }
  }
  return result as PersonDraft;
}
