// Labels and groupings of the week board.

import { addDays, parseIsoDate } from "../../domain/dates";
import type { Slot } from "../../domain/slots";
import type { Privilege, Section } from "../../domain/vocabulary";
import type { Person } from "../../data/schema";

export const sectionColors: Record<Section, { border: string; text: string; soft: string }> = {
  treasures: { border: "border-treasures", text: "text-treasures", soft: "bg-treasures-soft" },
  apply: { border: "border-apply", text: "text-apply", soft: "bg-apply-soft" },
  living: { border: "border-living", text: "text-living", soft: "bg-living-soft" },
};

export const weekdayNames = ["", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"];

export const stripMonthNames = ["Janv.", "Févr.", "Mars", "Avr.", "Mai", "Juin", "Juil.", "Août", "Sept.", "Oct.", "Nov.", "Déc."];

export const dutyGroupLabels: Partial<Record<Privilege, string>> = {
  attendant: "Accueil",
  microphone: "Micros",
  av: "Audio / vidéo",
  stage: "Estrade",
};

export function meetingWhen(day: unknown, time: unknown): string {
  const name = typeof day === "number" && Number.isInteger(day) ? (weekdayNames[day] ?? "") : "";
  return `${name} ${typeof time === "string" ? time : ""}`.trim();
}

export function monthSpanLabel(week: string): string {
  const monday = parseIsoDate(week);
  const sunday = parseIsoDate(addDays(week, 6));
  if (!monday || !sunday) return "";
  const first = stripMonthNames[monday.month - 1];
  return sunday.month === monday.month ? first : `${first}–${stripMonthNames[sunday.month - 1]}`;
}

export function roleLabel(slot: Slot): string | undefined {
  if (slot.pairedWith) return "avec";
  if (slot.privilege === "cbsConductor") return "Conducteur";
  if (slot.privilege === "cbsReader") return "Lecteur";
  return undefined;
}

export function groupDuties(slots: readonly Slot[]): [string, Slot[]][] {
  const groups = new Map<string, Slot[]>();
  for (const slot of slots) {
    const label = dutyGroupLabels[slot.privilege] ?? slot.label;
    const group = groups.get(label);
    if (group) group.push(slot);
    else groups.set(label, [slot]);
  }
  return [...groups];
}

export function shortName(person: Pick<Person, "firstName" | "lastName">): string {
  const first = typeof person.firstName === "string" ? person.firstName : "";
  // First code point, so a letter outside the basic plane stays whole.
  const initial = first === "" ? "" : String.fromCodePoint(first.codePointAt(0)!);
  return `${initial}. ${person.lastName ?? ""}`;
}
