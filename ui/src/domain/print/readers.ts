// Readers of the document's snapshot for the printed schedules and the phone
// texts.

import type { Assignment, Opt, Person, Week } from "../../data/schema";
import { addDays } from "../dates";
import { assignmentKey, parseAssignmentKey, weekSlots, type Meeting, type Slot } from "../slots";
import type { Settings } from "../vocabulary";
import { personName } from "../vocabulary";
import { isPrintLanguage, printLanguageOf, translator, type PrintLanguage } from "./languages";
import { slotLabels } from "./slotLabels";

/** A plain copy of the document; `settings` are the defaults overlaid with the stored ones. */
export interface PrintSnapshot {
  settings: Settings;
  people: Readonly<Record<string, Person>>;
  programs: Readonly<Record<string, Week>>;
  assignments: Readonly<Record<string, Assignment>>;
  requests: Readonly<Record<string, unknown>>;
}

export function slotLabelIn(slot: Slot, language: PrintLanguage): string {
  const t = translator(slotLabels, language);
  if (Object.hasOwn(slotLabels.fr, slot.key) && slot.key.includes(".")) return t(slot.key);
  if (slot.pairedWith) return t("assistant");
  if (slot.privilege === "cbsReader") return t("reader");
  if (slot.aux) return t("aux");
  return slot.label;
}

export function personLanguage(person: Pick<Person, "language">, settings: Pick<Settings, "language">): PrintLanguage {
  return isPrintLanguage(person.language) ? person.language : printLanguageOf(settings.language);
}

export function meetingDate(weekOf: string, settings: Pick<Settings, "midweekDay" | "weekendDay">, meeting: Meeting): string {
  const day = meeting === "midweek" ? settings.midweekDay : settings.weekendDay;
  return addDays(weekOf, Number(day) - 1);
}

export function meetingTime(settings: Pick<Settings, "midweekTime" | "weekendTime">, meeting: Meeting): string {
  return meeting === "midweek" ? settings.midweekTime : settings.weekendTime;
}

export function slotTitle(week: Opt<Week>, slot: Slot): { title?: string; minutes?: number } {
  if (slot.partN !== undefined) {
    const parts = week?.midweek?.parts;
    const part = Array.isArray(parts) ? parts.find((p) => p && typeof p === "object" && p.n === slot.partN) : undefined;
    if (part) return { title: part.title, minutes: part.minutes };
  }
  const weekend = week?.weekend;
  if (slot.privilege === "publicTalk" && weekend?.talkTitle) return { title: weekend.talkTitle };
  if ((slot.privilege === "wtConductor" || slot.privilege === "wtReader") && weekend?.wtTitle) return { title: weekend.wtTitle };
  return {};
}

export function assigneeName(snapshot: Pick<PrintSnapshot, "people">, assignment: Opt<Assignment>): string {
  if (!assignment) return "";
  if (assignment.personId) {
    const person = Object.hasOwn(snapshot.people, assignment.personId) ? snapshot.people[assignment.personId] : undefined;
    return personName(person);
  }
  return typeof assignment.name === "string" ? assignment.name : "";
}

/** The assignee's name of a slot key in a week; "" when nobody is assigned. */
export function slotName(snapshot: Pick<PrintSnapshot, "people" | "assignments">, weekOf: string, slotKey: string): string {
  const key = assignmentKey(weekOf, slotKey);
  return assigneeName(snapshot, Object.hasOwn(snapshot.assignments, key) ? snapshot.assignments[key] : undefined);
}

type ClashSnapshot = Pick<PrintSnapshot, "settings" | "programs" | "assignments">;

/** Each person's assignments that fall on a meeting: its date and its meeting. */
type ClashIndex = Map<string, { date: string; meeting: Meeting }[]>;

function buildClashIndex(snapshot: ClashSnapshot): ClashIndex {
  const auxClass = snapshot.settings.auxClass === true;
  const slotsOfWeek = new Map<string, Map<string, Slot>>();
  const index: ClashIndex = new Map();
  for (const [key, assignment] of Object.entries(snapshot.assignments)) {
    const personId = assignment?.personId;
    if (typeof personId !== "string") continue;
    const { weekOf, slot: slotKey } = parseAssignmentKey(key);
    let slots = slotsOfWeek.get(weekOf);
    if (!slots) {
      const week = Object.hasOwn(snapshot.programs, weekOf) ? snapshot.programs[weekOf] : undefined;
      slots = new Map(weekSlots(week, auxClass).map((s) => [s.key, s]));
      slotsOfWeek.set(weekOf, slots);
    }
    const slot = slots.get(slotKey);
    if (!slot) continue;
    const date = meetingDate(weekOf, snapshot.settings, slot.meeting);
    if (date === "") continue;
    let list = index.get(personId);
    if (!list) {
      list = [];
      index.set(personId, list);
    }
    list.push({ date, meeting: slot.meeting });
  }
  return index;
}

// One index per state of the document: the maps' plain copies are new objects
// only when they change, so a screen or a run that counts for many requests
// reads every assignment once, not once per request.
const clashIndexes = new WeakMap<object, { programs: object; settings: object; index: ClashIndex }>();

function clashIndexOf(snapshot: ClashSnapshot): ClashIndex {
  const known = clashIndexes.get(snapshot.assignments);
  if (known && known.programs === snapshot.programs && known.settings === snapshot.settings) return known.index;
  const index = buildClashIndex(snapshot);
  clashIndexes.set(snapshot.assignments, { programs: snapshot.programs, settings: snapshot.settings, index });
  return index;
}

/** How many assignments of the people fall on a meeting date in [from, to]. */
export function countClashes(
  snapshot: ClashSnapshot,
  personIds: readonly string[],
  from: string,
  to: string,
  scope: "all" | Meeting = "all",
): number {
  const index = clashIndexOf(snapshot);
  let count = 0;
  for (const personId of new Set(personIds)) {
    for (const { date, meeting } of index.get(personId) ?? []) {
      const inScope = scope === "all" || scope === meeting || (scope === "weekend" && meeting === "duties");
      if (inScope && date >= from && date <= to) count += 1;
    }
  }
  return count;
}
