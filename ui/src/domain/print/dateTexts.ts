// Dates written in a print language with the platform's date names, in UTC.

import { addDays, fromIsoDate, parseIsoDate } from "../dates";
import { localeOf, type PrintLanguage } from "./languages";

const formats = new Map<string, Intl.DateTimeFormat>();

function format(locale: string, options: Intl.DateTimeFormatOptions, key: string): Intl.DateTimeFormat {
  const id = `${locale}|${key}`;
  let f = formats.get(id);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { ...options, timeZone: "UTC" });
    formats.set(id, f);
  }
  return f;
}

function monthName(date: string, language: PrintLanguage): string {
  return format(localeOf(language), { month: "long" }, "month").format(fromIsoDate(date));
}

/** Weekday, day and month in full, first character in upper case; "" for no date. */
export function weekdayDate(date: string, language: PrintLanguage): string {
  if (!parseIsoDate(date)) return "";
  const text = format(localeOf(language), { weekday: "long", day: "numeric", month: "long" }, "weekday").format(fromIsoDate(date));
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** Monday to Sunday of the week in the language's own form; "" for no date. */
export function weekRangeIn(weekOf: string, language: PrintLanguage): string {
  const a = parseIsoDate(weekOf);
  const sunday = addDays(weekOf, 6);
  const b = parseIsoDate(sunday);
  if (!a || !b) return "";
  const m1 = monthName(weekOf, language);
  const m2 = monthName(sunday, language);
  const same = a.month === b.month;
  switch (language) {
    case "en":
      return same ? `${m1} ${a.day}–${b.day}` : `${m1} ${a.day} – ${m2} ${b.day}`;
    case "de":
      return same ? `${a.day}.–${b.day}. ${m1}` : `${a.day}. ${m1} – ${b.day}. ${m2}`;
    case "es":
    case "pt":
      return same ? `${a.day}–${b.day} de ${m1}` : `${a.day} de ${m1} – ${b.day} de ${m2}`;
    default:
      return same ? `${a.day}–${b.day} ${m1}` : `${a.day} ${m1} – ${b.day} ${m2}`;
  }
}
