// Assignments whose person cannot serve that meeting: an absence declared after
// the assignment, or one that arrived from another computer beside it.

import { unavailability, type Unavailability } from "../data/history";
import type { Assignment, Opt, Person, Week } from "../data/schema";
import { parseAssignmentKey, weekSlots, type Slot } from "./slots";

export interface Clash {
  weekOf: string;
  slot: Slot;
  person: Person;
  reason: Unavailability;
}

/** Why the entry's person cannot take the slot, when the person exists and is held back. */
export function entryClash(entry: Opt<Assignment>, weekOf: string, slot: Slot, people: Readonly<Record<string, Person>>): Unavailability | undefined {
  const id = entry && typeof entry === "object" ? entry.personId : undefined;
  if (typeof id !== "string" || !Object.prototype.hasOwnProperty.call(people, id)) return undefined;
  const person = people[id];
  if (!person || typeof person !== "object") return undefined;
  return unavailability(person, weekOf, slot.meeting);
}

/**
 * Every clash of the weeks from `fromWeek` on, by week and then in slot order;
 * only the slots the week has now count.
 */
export function findClashes(
  fromWeek: string,
  programs: Readonly<Record<string, Opt<Week>>>,
  assignments: Readonly<Record<string, Opt<Assignment>>>,
  people: Readonly<Record<string, Person>>,
  auxClass: boolean,
): Clash[] {
  const slotsOfWeek = new Map<string, Map<string, { slot: Slot; order: number }>>();
  const found: { clash: Clash; order: number }[] = [];
  for (const [key, entry] of Object.entries(assignments)) {
    const { weekOf, slot: slotKey } = parseAssignmentKey(key);
    if (weekOf < fromWeek) continue;
    let slots = slotsOfWeek.get(weekOf);
    if (!slots) {
      slots = new Map(weekSlots(programs[weekOf], auxClass).map((slot, order) => [slot.key, { slot, order }]));
      slotsOfWeek.set(weekOf, slots);
    }
    const held = slots.get(slotKey);
    if (!held) continue;
    const reason = entryClash(entry, weekOf, held.slot, people);
    if (reason) found.push({ clash: { weekOf, slot: held.slot, person: people[entry!.personId as string], reason }, order: held.order });
  }
  found.sort((a, b) => (a.clash.weekOf < b.clash.weekOf ? -1 : a.clash.weekOf > b.clash.weekOf ? 1 : a.order - b.order));
  return found.map((f) => f.clash);
}
