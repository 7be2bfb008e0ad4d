// The month that the print screen lays out and its weeks.

import { addWeeks, fromIsoDate, mondayOf, parseIsoDate } from "../dates";

export interface PrintMonth {
  year: number;
  month: number; // 1 to 12
  first: string; // YYYY-MM-01
}

/** The month `offset` months from the current local month. */
export function printMonth(offset: number, now: Date = new Date()): PrintMonth {
  const index = now.getFullYear() * 12 + now.getMonth() + offset;
  const year = Math.floor(index / 12);
  const month = index - year * 12 + 1;
  return { year, month, first: `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-01` };
}

/** The Mondays that fall inside the month. */
export function monthWeeks(month: PrintMonth): string[] {
  let monday = mondayOf(fromIsoDate(month.first));
  if (monday < month.first) monday = addWeeks(monday, 1);
  const weeks: string[] = [];
  for (;;) {
    const d = parseIsoDate(monday);
    if (!d || d.year !== month.year || d.month !== month.month) break;
    weeks.push(monday);
    monday = addWeeks(monday, 1);
  }
  return weeks;
}

/** Short French weekday names, indexed 1 (Monday) to 7. */
export const shortWeekdays: readonly string[] = ["", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."];
