// The places to fill in a week. The slot keys and their order are stored data
// shared with the native scheduler: they must stay letter for letter the same.

import type { Privilege, StudentType } from "./vocabulary";
import type { Opt, Part, Person, Week } from "../data/schema";
import { parseIsoDate } from "./dates";

export type Meeting = "midweek" | "weekend" | "duties";

export interface Slot {
  key: string;
  meeting: Meeting;
  label: string;
  privilege: Privilege;
  partN?: number;
  aux?: boolean;
  gender?: "M";
  studentType?: StudentType;
  pairedWith?: string;
  allowFreeText?: boolean;
}

const studentTypeRules: [RegExp, StudentType][] = [
  [/engage la conversation|starting a conversation|commence|premier contact/, "conversation"],
  [/entretiens l.int[ée]r[êe]t|following up|nouvelle visite/, "followUp"],
  [/fais des disciples|making disciples|cours biblique/, "disciples"],
  [/explique tes croyances|explaining your beliefs/, "beliefs"],
  [/^discours|^talk\b/, "talk"],
];

export function studentTypeOf(title: Opt<string>): StudentType | undefined {
  if (typeof title !== "string") return undefined;
  const lowered = title.toLowerCase();
  for (const [pattern, kind] of studentTypeRules) {
    if (pattern.test(lowered)) return kind;
  }
  return undefined;
}

function studentGroup(base: string, part: Part, aux: boolean, label: string): Slot[] {
  const maleOnly = part.maleOnly === true;
  const student: Slot = { key: base, meeting: "midweek", label, privilege: "studentPart", partN: part.n };
  if (aux) student.aux = true;
  if (maleOnly) student.gender = "M";
  const kind = studentTypeOf(part.title);
  if (kind) student.studentType = kind;
  if (maleOnly) return [student];
  const householder: Slot = {
    key: base + ".assistant",
    meeting: "midweek",
    label: "Interlocuteur",
    privilege: "assistant",
    partN: part.n,
    pairedWith: base,
  };
  if (aux) householder.aux = true;
  return [student, householder];
}

export function partSlots(part: Part, auxClass: boolean): Slot[] {
  const base = `mw.part.${part.n}`;
  const label = `${part.n}. ${part.title ?? ""}`;
  const one = (privilege: Privilege, extra: Partial<Slot> = {}): Slot => ({
    key: base,
    meeting: "midweek",
    label,
    privilege,
    partN: part.n,
    ...extra,
  });
  switch (part.kind) {
    case "talk":
      return [one("treasuresTalk")];
    case "gems":
      return [one("gems")];
    case "reading": {
      const slots = [one("bibleReading", { gender: "M" })];
      if (auxClass) {
        slots.push({ ...one("bibleReading", { gender: "M", aux: true }), key: base + ".aux", label: "Classe auxiliaire" });
      }
      return slots;
    }
    case "student": {
      const slots = studentGroup(base, part, false, label);
      if (auxClass) slots.push(...studentGroup(base + ".aux", part, true, "Classe auxiliaire"));
      return slots;
    }
    case "cbs":
      return [one("cbsConductor"), { ...one("cbsReader"), key: base + ".reader", label: "Lecteur" }];
    default:
      // "discussion", "living" and any kind no writer stores: one living-part
      // slot, as the native scheduler counts it, so both sides keep one key set.
      return [one("livingPart")];
  }
}

export function dutySlots(): Slot[] {
  const duty = (key: string, label: string, privilege: Privilege): Slot => ({ key, meeting: "duties", label, privilege });
  return [
    duty("du.attendant1", "Accueil (entrée)", "attendant"),
    duty("du.attendant2", "Accueil (salle)", "attendant"),
    duty("du.mic1", "Micro 1", "microphone"),
    duty("du.mic2", "Micro 2", "microphone"),
    duty("du.av", "Audio / vidéo", "av"),
    duty("du.stage", "Estrade", "stage"),
  ];
}

/** Whether the week is taken by an event (an empty text is no event). */
export function hasEvent(week: Opt<Week>): boolean {
  return typeof week?.event === "string" && week.event !== "";
}

export function weekSlots(week: Opt<Week>, auxClass = false): Slot[] {
  if (hasEvent(week)) return dutySlots();
  const mw = (key: string, label: string, privilege: Privilege, extra: Partial<Slot> = {}): Slot => ({
    key,
    meeting: "midweek",
    label,
    privilege,
    ...extra,
  });
  const slots: Slot[] = [mw("mw.chairman", "Président", "chairman")];
  if (auxClass) slots.push(mw("mw.auxCounselor", "Conseiller classe auxiliaire", "auxCounselor", { aux: true }));
  slots.push(mw("mw.prayerOpen", "Prière d’ouverture", "prayer"));
  const parts = week?.midweek?.parts;
  if (Array.isArray(parts)) {
    for (const part of parts) {
      if (part && typeof part === "object") slots.push(...partSlots(part, auxClass));
    }
  }
  slots.push(mw("mw.prayerClose", "Prière de conclusion", "prayer"));
  const we = (key: string, label: string, privilege: Privilege, extra: Partial<Slot> = {}): Slot => ({
    key,
    meeting: "weekend",
    label,
    privilege,
    ...extra,
  });
  slots.push(
    we("we.chairman", "Président", "weekendChairman"),
    we("we.speaker", "Orateur", "publicTalk", { allowFreeText: true }),
    we("we.wtConductor", "Conducteur Tour de Garde", "wtConductor"),
    we("we.wtReader", "Lecteur Tour de Garde", "wtReader"),
    we("we.prayerClose", "Prière de conclusion", "prayer"),
  );
  slots.push(...dutySlots());
  return slots;
}

/** Whether a person may take a school slot as far as student kinds and rooms go. */
export function studentFits(person: Pick<Person, "studentTypes" | "room">, studentType: Opt<string>, aux: Opt<boolean>): boolean {
  const types = Array.isArray(person.studentTypes) ? person.studentTypes : [];
  if (studentType && types.length > 0 && !types.includes(studentType as StudentType)) return false;
  if (person.room === "main" && aux) return false;
  if (person.room === "aux" && !aux) return false;
  return true;
}

/** Age in whole years at `day` (a date text, an instant or a Date; now when not given). */
export function ageOn(date: Opt<string>, day?: string | number | Date): number | undefined {
  const born = parseIsoDate(date);
  if (!born) return undefined;
  let year: number;
  let month: number;
  let dayOfMonth: number;
  if (typeof day === "string") {
    const d = parseIsoDate(day);
    if (!d) return undefined;
    ({ year, month, day: dayOfMonth } = d);
  } else {
    const at = day === undefined ? new Date() : new Date(day);
    if (Number.isNaN(at.getTime())) return undefined;
    year = at.getUTCFullYear();
    month = at.getUTCMonth() + 1;
    dayOfMonth = at.getUTCDate();
  }
  let age = year - born.year;
  if (month < born.month || (month === born.month && dayOfMonth < born.day)) age -= 1;
  return age;
}

export function assignmentKey(weekOf: string, slotKey: string): string {
  return `${weekOf}|${slotKey}`;
}

export function parseAssignmentKey(key: string): { weekOf: string; slot: string } {
  const bar = key.indexOf("|");
  if (bar < 0) return { weekOf: key, slot: "" };
  return { weekOf: key.slice(0, bar), slot: key.slice(bar + 1) };
}
