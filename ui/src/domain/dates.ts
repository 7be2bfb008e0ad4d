// Calendar arithmetic in UTC on "YYYY-MM-DD" texts. Everything is integer day
// arithmetic: the web view's engine refuses impossible dates instead of
// rolling them over, so no Date is ever built from a date text. An impossible
// date is no date: functions answer "" (texts), NaN (numbers) or undefined,
// and never throw.

export const monthNames = [
  "janvier", "février", "mars", "avril", "mai", "juin",
  "juillet", "août", "septembre", "octobre", "novembre", "décembre",
];

export const shortMonthNames = [
  "janv.", "févr.", "mars", "avr.", "mai", "juin",
  "juil.", "août", "sept.", "oct.", "nov.", "déc.",
];

const DAY_MS = 86_400_000;
const WEEK_MS = 7 * DAY_MS;

export interface CivilDate {
  year: number;
  month: number; // 1 to 12
  day: number; // 1 to 31
}

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeap(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The parts of a valid date text, or undefined. */
export function parseIsoDate(text: unknown): CivilDate | undefined {
  if (typeof text !== "string") return undefined;
  const m = ISO_DATE.exec(text);
  if (!m) return undefined;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return { year, month, day };
}

export function isIsoDate(text: unknown): text is string {
  return parseIsoDate(text) !== undefined;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
function daysFromCivil({ year, month, day }: CivilDate): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const mp = (month + 9) % 12;
  const doy = Math.floor((153 * mp + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(days: number): CivilDate {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return { year: yoe + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

function pad(n: number, width: number): string {
  return String(n).padStart(width, "0");
}

function formatCivil(d: CivilDate): string {
  // Four-digit years only: anything else would not be a date text.
  if (d.year < 0 || d.year > 9999) return "";
  return `${pad(d.year, 4)}-${pad(d.month, 2)}-${pad(d.day, 2)}`;
}

function formatDays(days: number): string {
  return Number.isFinite(days) ? formatCivil(civilFromDays(days)) : "";
}

function daysOf(text: unknown): number {
  const d = parseIsoDate(text);
  return d ? daysFromCivil(d) : NaN;
}

/** The UTC date of an instant, "" when the instant is not a number. */
export function toIsoDate(instant: number): string {
  if (typeof instant !== "number" || !Number.isFinite(instant)) return "";
  return formatDays(Math.floor(instant / DAY_MS));
}

/** The instant of 00:00 UTC of a date, NaN when it is no date. */
export function fromIsoDate(text: string): number {
  return daysOf(text) * DAY_MS;
}

/** The Monday of the Monday-to-Sunday week holding the instant's UTC date. */
export function mondayOf(instant: number): string {
  if (typeof instant !== "number" || !Number.isFinite(instant)) return "";
  const days = Math.floor(instant / DAY_MS);
  // 1970-01-01 was a Thursday: (days + 3) mod 7 is 0 on Mondays.
  const sinceMonday = (((days + 3) % 7) + 7) % 7;
  return formatDays(days - sinceMonday);
}

export function addDays(date: string, n: number): string {
  if (!Number.isInteger(n)) return "";
  return formatDays(daysOf(date) + n);
}

export function addWeeks(date: string, n: number): string {
  return Number.isInteger(n) ? addDays(date, 7 * n) : "";
}

/** Whole weeks from a to b, rounded; NaN when either is no date. */
export function weeksBetween(a: string, b: string): number {
  return Math.round((fromIsoDate(b) - fromIsoDate(a)) / WEEK_MS);
}

export function thisWeek(now: number = Date.now()): string {
  return mondayOf(now);
}

function rangeLabel(weekOf: string, names: string[], sameMonth: (a: CivilDate, b: CivilDate) => boolean): string {
  const start = daysOf(weekOf);
  if (!Number.isFinite(start)) return "";
  const a = civilFromDays(start);
  const b = civilFromDays(start + 6);
  const nameA = names[a.month - 1];
  const nameB = names[b.month - 1];
  if (sameMonth(a, b)) return `${a.day}–${b.day} ${nameB}`;
  return `${a.day} ${nameA} – ${b.day} ${nameB}`;
}

export function weekRangeLabel(weekOf: string): string {
  // Decided on the month's name, so the same month of two years counts as one.
  return rangeLabel(weekOf, monthNames, (a, b) => monthNames[a.month - 1] === monthNames[b.month - 1]);
}

/** The week's range with its year; a week across a new year names both years. */
export function weekRangeWithYear(weekOf: string): string {
  const start = daysOf(weekOf);
  if (!Number.isFinite(start)) return "";
  const a = civilFromDays(start);
  const b = civilFromDays(start + 6);
  if (a.year === b.year) return `${weekRangeLabel(weekOf)} ${a.year}`;
  return `${a.day} ${monthNames[a.month - 1]} ${a.year} – ${b.day} ${monthNames[b.month - 1]} ${b.year}`;
}

export function shortWeekRangeLabel(weekOf: string): string {
  return rangeLabel(weekOf, shortMonthNames, (a, b) => a.month === b.month);
}

export function monthLabel(year: number, month: number): string {
  if (!Number.isInteger(year) || !Number.isInteger(month) || month < 1 || month > 12) return "";
  const name = monthNames[month - 1];
  return `${name.charAt(0).toUpperCase()}${name.slice(1)} ${year}`;
}

export function longDate(date: string): string {
  const d = parseIsoDate(date);
  return d ? `${d.day} ${monthNames[d.month - 1]} ${d.year}` : "";
}

/**
 * A stretch of days as a sentence says it: "du 3 au 17 mars", "du 28 mars au
 * 4 avril", "du 3 mars" for one day; the years only when they differ ("du
 * 28 décembre 2026 au 4 janvier 2027"). "" when either end is no date.
 */
export function dateSpan(from: string, to: string): string {
  const a = parseIsoDate(from);
  const b = parseIsoDate(to);
  if (!a || !b) return "";
  const day = (d: CivilDate) => (d.day === 1 ? "1er" : String(d.day));
  const dayMonth = (d: CivilDate) => `${day(d)} ${monthNames[d.month - 1]}`;
  if (from === to) return `du ${dayMonth(a)}`;
  if (a.year !== b.year) return `du ${dayMonth(a)} ${a.year} au ${dayMonth(b)} ${b.year}`;
  if (a.month === b.month) return `du ${day(a)} au ${dayMonth(b)}`;
  return `du ${dayMonth(a)} au ${dayMonth(b)}`;
}

/** Whether the week [weekOf, weekOf + 6] meets [from, to], both ends included. */
export function weekOverlaps(weekOf: string, from: string, to: string): boolean {
  const sunday = addDays(weekOf, 6);
  if (sunday === "") return false;
  return !(sunday < from || weekOf > to);
}

function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

/** A run against the shared folder under way for more than this is shown as stalled. */
export const STALLED_AFTER_MS = 30_000;
/** How often a screen showing a run under way looks at the clock again. */
export const RUN_TICK_MS = 5_000;

/** The stalled run's text, or undefined while it is young (or none runs). */
export function stalledSharingText(runningSince?: number | null, now: number = Date.now()): string | undefined {
  if (runningSince === undefined || runningSince === null || !Number.isFinite(runningSince)) return undefined;
  const ms = now - runningSince;
  if (ms <= STALLED_AFTER_MS) return undefined;
  return `Le dossier partagé ne répond pas depuis ${Math.max(1, roundHalfUp(ms / 60_000))} min`;
}

/** Whether a run against the shared folder is under way: the times shown are then those of a run that ended. */
export function sharingRunUnderWay(runningSince?: number | null): boolean {
  return typeof runningSince === "number" && Number.isFinite(runningSince);
}

/** The last instant of 31 December 9999 (UTC): no clock dates a copy later. */
const LAST_WRITABLE_MS = Date.UTC(9999, 11, 31, 23, 59, 59, 999);
/** Clocks that far apart still count as agreeing. */
const CLOCK_SLACK_MS = 45_000;

/**
 * When a copy in the shared folder was written, as its row says it: relative
 * in the past, as a date when the writer's clock was ahead of this one's.
 */
export function modifiedText(writtenAt: number, now: number = Date.now()): string {
  if (typeof writtenAt !== "number" || !Number.isFinite(writtenAt) || Math.abs(writtenAt) > LAST_WRITABLE_MS) return "modifié à une date inconnue";
  if (writtenAt > now + CLOCK_SLACK_MS) return `modifié le ${longDate(toIsoDate(writtenAt))}`;
  if (writtenAt > now) return "modifié à l’instant";
  return `modifié ${relativeTime(writtenAt, now)}`;
}

/** French time relative to now, for status lines. */
export function relativeTime(instant?: number | null, now: number = Date.now()): string {
  if (instant === undefined || instant === null || instant === 0 || !Number.isFinite(instant)) return "jamais";
  const s = roundHalfUp((now - instant) / 1000);
  if (s < 0) {
    const m = roundHalfUp(-s / 60);
    return m < 60 ? `dans ${m} min` : `dans ${roundHalfUp(m / 60)} h`;
  }
  if (s < 45) return "à l’instant";
  if (s < 3600) return `il y a ${roundHalfUp(s / 60)} min`;
  if (s < 86400) return `il y a ${roundHalfUp(s / 3600)} h`;
  return `il y a ${roundHalfUp(s / 86400)} j`;
}
