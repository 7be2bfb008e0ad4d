// The weeks the automatic assignment covers and the rows of its preview.

import { addWeeks } from "../../domain/dates";
import { parseAssignmentKey, weekSlots, type Slot } from "../../domain/slots";
import type { Week } from "../../data/schema";
import type { Proposal } from "../../bridge/types";

export interface ProposalRow {
  key: string;
  weekOf: string;
  personId: string;
  label: string;
}

export function chosenWeeks(week: string, count: number): string[] {
  return Array.from({ length: count }, (_, i) => addWeeks(week, i));
}

/** How many assignments of these weeks "Vider ces semaines" removes. */
export function assignmentsInWeeks(assignments: Readonly<Record<string, unknown>>, weeks: readonly string[]): number {
  const prefixes = weeks.map((w) => w + "|");
  return Object.keys(assignments).filter((key) => prefixes.some((p) => key.startsWith(p))).length;
}

/** The question asked before the weeks are emptied, naming what goes. */
export function clearWeeksQuestion(count: number): string {
  const s = count > 1 ? "s" : "";
  return `Vider ces semaines supprime ${count} attribution${s}, y compris celles choisies à la main. Continuer ?`;
}

export function proposalRows(answer: readonly Proposal[], programs: Readonly<Record<string, Week>>, auxClass: boolean): ProposalRow[] {
  const slotsOf = new Map<string, Slot[]>();
  return answer.map(({ key, personId }) => {
    const { weekOf, slot } = parseAssignmentKey(key);
    let slots = slotsOf.get(weekOf);
    if (!slots) slotsOf.set(weekOf, (slots = weekSlots(programs[weekOf], auxClass)));
    return { key, weekOf, personId, label: slots.find((s) => s.key === slot)?.label ?? slot };
  });
}


/** The rows grouped by week, the weeks in the order of their first row, each group in the answer's order. */
export function byWeek(rows: readonly ProposalRow[]): [string, ProposalRow[]][] {
  const groups = new Map<string, ProposalRow[]>();
  for (const row of rows) {
    const group = groups.get(row.weekOf);
    if (group) group.push(row);
    else groups.set(row.weekOf, [row]);
  }
  return [...groups];
}
