// How far the planning of one week has got: the places still counted for the
// week and how many of them are held by somebody.

import type { Assignment, Opt, Week } from "../data/schema";
import { assignmentKey, weekSlots } from "./slots";

export interface WeekProgress {
  done: number;
  total: number;
}

/**
 * Whether an entry holds its slot: a person still among the people, or a typed
 * name. An entry left by a deletion made on another computer holds nothing.
 */
export function holdsSlot(entry: Opt<Assignment>, people: Readonly<Record<string, unknown>>): boolean {
  if (!entry || typeof entry !== "object") return false;
  const id = entry.personId;
  if (typeof id === "string" && Object.prototype.hasOwnProperty.call(people, id)) return true;
  return typeof entry.name === "string" && entry.name !== "";
}

/** A visiting speaker counts as set unless it is empty, false or zero. */
function isSet(value: unknown): boolean {
  return !(value === undefined || value === null || value === false || value === 0 || value === "");
}

export function weekProgress(
  program: Opt<Week>,
  week: string,
  assignments: Readonly<Record<string, Opt<Assignment>>>,
  people: Readonly<Record<string, unknown>>,
  auxClass = false,
): WeekProgress {
  let slots = weekSlots(program, auxClass);
  if (isSet(program?.weekend?.visitingSpeaker)) slots = slots.filter((s) => s.key !== "we.speaker");
  let done = 0;
  for (const slot of slots) {
    const key = assignmentKey(week, slot.key);
    if (Object.prototype.hasOwnProperty.call(assignments, key) && holdsSlot(assignments[key], people)) done++;
  }
  return { done, total: slots.length };
}
