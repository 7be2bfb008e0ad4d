// Date texts of people lists: ISO, day-first or month-first numbers, a year
// alone, spreadsheet serial numbers and the engine's own readings. Results are
// year-month-day texts with a four-digit year; nothing here throws.

export type DateOrder = "dmy" | "mdy";

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Month 1 to 12 and day 1 to 31 (month lengths play no part); four-digit years only. */
export function ymd(year: number, month: number, day: number): string | undefined {
  if (!Number.isInteger(year) || year < 1000 || year > 9999) return undefined;
  if (!(month >= 1 && month <= 12 && day >= 1 && day <= 31)) return undefined;
  return `${year}-${pad2(month)}-${pad2(day)}`;
}

const ISO_START = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})/;
const NUMERIC = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{2,4})$/;
const DAY_MS = 86_400_000;
const SERIAL_EPOCH = Date.UTC(1899, 11, 30);

/** The date of a spreadsheet serial number (days since 1899-12-30, fraction dropped), UTC. */
export function serialDate(serial: number): string | undefined {
  const d = new Date(SERIAL_EPOCH + Math.floor(serial) * DAY_MS);
  if (Number.isNaN(d.getTime())) return undefined;
  return ymd(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}

// A text that names its zone ("GMT", "Z", "+02:00") is read by the engine in
// that zone, any other as a local time. The calendar day written is the one
// seen from that same zone, never the UTC day of a local midnight.
const OFFSET_AT_END = /([+-])(\d{2}):?(\d{2})\s*(?:\([^)]*\))?\s*$/;
const NAMES_UTC = /\b(?:gmt|utc|ut)\b|\dz\b/i;

function engineDate(text: string): string | undefined {
  const ms = Date.parse(text);
  if (Number.isNaN(ms)) return undefined;
  let d: Date;
  let utc = true;
  const offset = OFFSET_AT_END.exec(text);
  if (offset) {
    const minutes = (Number(offset[2]) * 60 + Number(offset[3])) * (offset[1] === "-" ? -1 : 1);
    d = new Date(ms + minutes * 60_000);
  } else {
    d = new Date(ms);
    utc = NAMES_UTC.test(text);
  }
  if (Number.isNaN(d.getTime())) return undefined;
  const year = utc ? d.getUTCFullYear() : d.getFullYear();
  // The year must be written in full: "3 Mar 90" is no date here.
  if (!new RegExp(`(?:^|\\D)${year}(?:\\D|$)`).test(text)) return undefined;
  return ymd(year, (utc ? d.getUTCMonth() : d.getMonth()) + 1, utc ? d.getUTCDate() : d.getDate());
}

export function parseDate(text: string, order: DateOrder = "dmy"): string | undefined {
  const t = text.trim();
  if (t === "") return undefined;
  let m = ISO_START.exec(t);
  if (m) return ymd(Number(m[1]), Number(m[2]), Number(m[3]));
  m = NUMERIC.exec(t);
  if (m) {
    let year = Number(m[3]);
    if (m[3].length === 2) year = year > 30 ? 1900 + year : 2000 + year;
    const [a, b] = [Number(m[1]), Number(m[2])];
    return order === "mdy" ? ymd(year, a, b) : ymd(year, b, a);
  }
  if (/^\d{4}$/.test(t)) return ymd(Number(t), 1, 1);
  if (/^\d{5}(?:\.\d+)?$/.test(t)) return serialDate(Number(t));
  return engineDate(t);
}

/** Day first or month first, decided by the first cell whose first or second number is above 12. */
export function detectDateOrder(cells: readonly string[], fallback: DateOrder): DateOrder {
  for (const cell of cells) {
    const m = NUMERIC.exec(cell.trim());
    if (!m) continue;
    if (Number(m[1]) > 12) return "dmy";
    if (Number(m[2]) > 12) return "mdy";
  }
  return fallback;
}
