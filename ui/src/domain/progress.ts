// How far the planning of one week has got: the places still counted for the
// week and how many of them have an assignment entry.

import type { Assignment, Opt, Week } from "../data/schema";
import { assignmentKey, weekSlots } from "./slots";

export interface WeekProgress {
  done: number;
  total: number;
}

/** A visiting speaker counts as set unless it is empty, false or zero. */
function isSet(value: unknown): boolean {
  return !(value === undefined || value === null || value === false || value === 0 || value === "");
}

export function weekProgress(
  program: Opt<Week>,
  week: string,
  assignments: Readonly<Record<string, Opt<Assignment>>>,
  auxClass = false,
): WeekProgress {
  let slots = weekSlots(program, auxClass);
  if (isSet(program?.weekend?.visitingSpeaker)) slots = slots.filter((s) => s.key !== "we.speaker");
  let done = 0;
  for (const slot of slots) {
    // Any entry counts, even one naming a person no longer among the people.
    if (Object.prototype.hasOwnProperty.call(assignments, assignmentKey(week, slot.key))) done++;
  }
  return { done, total: slots.length };
}
