// What the people list keeps and what each card says. Pure: the screen gives
// today's date, the week and the unavailability test.

import type { Person } from "../../data/schema";
import { optList } from "../../data/schema";
import { longDate, weekRangeLabel } from "../dates";
import type { Meeting } from "../slots";
import { appointmentLabels, personName, statusLabels, type Pioneer } from "../vocabulary";

export type PeopleFilterId = "all" | "M" | "F" | "elder" | "ms" | "pioneer" | "away" | "inactive";

export const peopleFilters: { id: PeopleFilterId; label: string }[] = [
  { id: "all", label: "Tous" },
  { id: "M", label: "Frères" },
  { id: "F", label: "Sœurs" },
  { id: "elder", label: "Anciens" },
  { id: "ms", label: "Assistants" },
  { id: "pioneer", label: "Pionniers" },
  { id: "away", label: "Absents cette semaine" },
  { id: "inactive", label: "Inactifs" },
];

export const pioneerShortLabels: Record<Pioneer, string> = {
  auxiliary: "Pionnier aux.",
  continuousAuxiliary: "Pionnier aux. continu",
  regular: "Pionnier permanent",
  special: "Pionnier spécial",
  missionary: "Missionnaire",
};

export interface FilterContext {
  /** The current month, YYYY-MM (UTC). */
  month: string;
  /** The Monday of this week. */
  week: string;
  /** Whatever keeps the person from that meeting of that week, if anything. */
  unavailable: (person: Person, week: string, meeting: Meeting) => unknown;
}

/** Case is folded, accents are not. */
export function matchesSearch(person: Person, search: string): boolean {
  const needle = search.trim().toLowerCase();
  return needle === "" || personName(person).toLowerCase().includes(needle);
}

export function keptByFilter(person: Person, filter: PeopleFilterId, ctx: FilterContext): boolean {
  const active = person.active === true;
  switch (filter) {
    case "all":
      return active;
    case "M":
    case "F":
      return active && person.gender === filter;
    case "elder":
    case "ms":
      return active && person.status === filter;
    case "pioneer": {
      if (!active || typeof person.pioneer !== "string" || (person.pioneer as string) === "") return false;
      return person.pioneer !== "auxiliary" || optList(person.pioneerMonths).includes(ctx.month);
    }
    case "away":
      return active && (!!ctx.unavailable(person, ctx.week, "midweek") || !!ctx.unavailable(person, ctx.week, "weekend"));
    case "inactive":
      return person.active === false;
  }
}

export function filterPeople(people: readonly Person[], search: string, filter: PeopleFilterId, ctx: FilterContext): Person[] {
  return people.filter((p) => matchesSearch(p, search) && keptByFilter(p, filter, ctx));
}

/** Status, pioneer kind, then the first role or the number of privileges. */
export function cardInfoLine(person: Person): string {
  const items: string[] = [];
  const status = statusLabels[person.status as keyof typeof statusLabels];
  if (status) items.push(status);
  const pioneer = person.pioneer ? pioneerShortLabels[person.pioneer as Pioneer] : undefined;
  if (pioneer) items.push(pioneer);
  const roles = optList(person.roles);
  if (roles.length > 0) {
    items.push(appointmentLabel(roles[0]));
  } else {
    const n = optList(person.privileges).length;
    items.push(`${n} ${n > 1 ? "attributions" : "attribution"}`);
  }
  return items.join(" · ");
}

function appointmentLabel(role: string): string {
  return (appointmentLabels as Record<string, string>)[role] ?? role;
}

/**
 * The next week with a part after this Monday, else the last one up to it;
 * `range` writes the week (the short form where the long one does not fit).
 */
export function historyLine(weeks: readonly { weekOf: string }[], monday: string, range = weekRangeLabel): string {
  const next = weeks.find((w) => w.weekOf > monday);
  if (next) return `Prochaine partie : ${range(next.weekOf)}`;
  let last: string | undefined;
  for (const w of weeks) if (w.weekOf <= monday) last = w.weekOf;
  if (last !== undefined) return `Dernière partie : ${range(last)}`;
  return "Aucune partie pour l’instant";
}

function withoutYear(text: string): string {
  return text.replace(/ \d{4}$/, "");
}

/** The absence still running or to come that starts first, as a badge text. */
export function awayBadgeText(person: Person, today: string): string | undefined {
  let first: { from: string; to: string } | undefined;
  for (const away of optList(person.away)) {
    if (!away || typeof away.from !== "string" || typeof away.to !== "string") continue;
    if (away.to < today) continue;
    if (!first || away.from < first.from) first = away;
  }
  if (!first) return undefined;
  return first.from <= today
    ? `Absent jusqu’au ${withoutYear(longDate(first.to))}`
    : `Absent dès le ${withoutYear(longDate(first.from))}`;
}
