// Who held which slot in which week, indexed once per change of the
// programmes or the assignments, and whether a person is away in a week.

import { useMemo } from "react";
import { weekOverlaps, addDays } from "../domain/dates";
import { parseAssignmentKey, weekSlots, type Meeting, type Slot } from "../domain/slots";
import type { Privilege } from "../domain/vocabulary";
import { useSettings } from "./hooks";
import { optList, type Assignment, type Away, type Outgoing, type Person, type Week } from "./schema";

export interface HistoryEntry {
  weekOf: string;
  slot: Slot;
}

export interface AssignmentHistory {
  /** The person's nearest other week for the privilege: the latest before, else the earliest after. */
  near(personId: string, privilege: Privilege | string, weekOf: string): string | undefined;
  weeksOf(personId: string): readonly HistoryEntry[];
}

export type Unavailability = { kind: "away"; away: Away } | { kind: "outgoing"; talk: Outgoing };

const noEntries: readonly HistoryEntry[] = Object.freeze([]);

export function buildAssignmentHistory(
  programs: Readonly<Record<string, Week>>,
  assignments: Readonly<Record<string, Assignment>>,
  auxClass: boolean,
): AssignmentHistory {
  // Key "personId\u0000privilege" → weeks; a NUL cannot occur in an id or a privilege.
  const byPrivilege = new Map<string, string[]>();
  const byPerson = new Map<string, HistoryEntry[]>();
  const slotsOfWeek = new Map<string, Map<string, Slot>>();

  for (const [key, value] of Object.entries(assignments)) {
    const personId = value?.personId;
    if (typeof personId !== "string" || personId === "") continue;
    const { weekOf, slot: slotKey } = parseAssignmentKey(key);
    let slots = slotsOfWeek.get(weekOf);
    if (!slots) {
      slots = new Map(weekSlots(programs[weekOf], auxClass).map((s) => [s.key, s]));
      slotsOfWeek.set(weekOf, slots);
    }
    const slot = slots.get(slotKey);
    if (!slot) continue;
    const pk = `${personId}\u0000${slot.privilege}`;
    let weeks = byPrivilege.get(pk);
    if (!weeks) byPrivilege.set(pk, (weeks = []));
    weeks.push(weekOf);
    let entries = byPerson.get(personId);
    if (!entries) byPerson.set(personId, (entries = []));
    entries.push({ weekOf, slot });
  }
  for (const weeks of byPrivilege.values()) weeks.sort();
  for (const entries of byPerson.values()) entries.sort((a, b) => (a.weekOf < b.weekOf ? -1 : a.weekOf > b.weekOf ? 1 : 0));

  return {
    near(personId, privilege, weekOf) {
      const weeks = byPrivilege.get(`${personId}\u0000${privilege}`);
      if (!weeks) return undefined;
      let before: string | undefined;
      let after: string | undefined;
      for (const w of weeks) {
        if (w === weekOf) continue;
        if (w < weekOf) before = w;
        else if (after === undefined) after = w;
      }
      return before ?? after;
    },
    weeksOf(personId) {
      return byPerson.get(personId) ?? noEntries;
    },
  };
}

export function useAssignmentHistory(
  programs: Readonly<Record<string, Week>>,
  assignments: Readonly<Record<string, Assignment>>,
): AssignmentHistory {
  const { auxClass } = useSettings();
  const aux = auxClass === true;
  return useMemo(() => buildAssignmentHistory(programs, assignments, aux), [programs, assignments, aux]);
}

/** Why the person cannot serve at the meeting of that week, if anything stops them. */
export function unavailability(person: Pick<Person, "away" | "outgoing">, weekOf: string, meeting: Meeting): Unavailability | undefined {
  for (const away of optList(person.away)) {
    if (!away || typeof away !== "object") continue;
    const scope = away.meetings ?? "all";
    if (typeof away.from !== "string" || typeof away.to !== "string") continue;
    if (weekOverlaps(weekOf, away.from, away.to) && (scope === "all" || scope === meeting)) {
      return { kind: "away", away };
    }
  }
  if (meeting === "weekend") {
    const sunday = addDays(weekOf, 6);
    for (const talk of optList(person.outgoing)) {
      if (!talk || typeof talk !== "object" || typeof talk.date !== "string") continue;
      if (talk.date >= weekOf && talk.date <= sunday) return { kind: "outgoing", talk };
    }
  }
  return undefined;
}

export function unavailabilityText(reason: Unavailability): string {
  if (reason.kind === "outgoing") return `discours à ${reason.talk.congregation ?? ""}`;
  const note = reason.away.note;
  return typeof note === "string" && note !== "" ? `absent : ${note}` : "absent";
}
