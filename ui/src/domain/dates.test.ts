// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  addDays,
  addWeeks,
  dateSpan,
  fromIsoDate,
  longDate,
  modifiedText,
  mondayOf,
  monthLabel,
  parseIsoDate,
  relativeTime,
  stalledSharingText,
  shortWeekRangeLabel,
  thisWeek,
  toIsoDate,
  weekOverlaps,
  weekRangeLabel,
  weekRangeWithYear,
  weeksBetween,
} from "./dates";

const NOW = Date.UTC(2025, 2, 12, 15, 0, 0);

describe("relativeTime", () => {
  it.each([
    [undefined, "jamais"],
    [null, "jamais"],
    [0, "jamais"],
    [NaN, "jamais"],
    [NOW - 44_000, "à l’instant"],
    [NOW - 44_400, "à l’instant"],
    [NOW - 44_500, "il y a 1 min"], // 44.5 s rounds up to 45
    [NOW - 45_000, "il y a 1 min"],
    [NOW - 89_000, "il y a 1 min"],
    [NOW - 90_000, "il y a 2 min"],
    [NOW - 3_570_000, "il y a 60 min"],
    [NOW - 3_600_000, "il y a 1 h"],
    [NOW - 86_399_000, "il y a 24 h"],
    [NOW - 86_400_000, "il y a 1 j"],
    [NOW - 5 * 86_400_000, "il y a 5 j"],
    [NOW + 20_000, "dans 0 min"],
    [NOW + 600_000, "dans 10 min"],
    [NOW + 5_400_000, "dans 2 h"],
    [NOW + 3_570_000, "dans 1 h"], // 59.5 min rounds to 60, which is counted in hours
  ])("%s → %s", (instant, text) => {
    expect(relativeTime(instant as number | null | undefined, NOW)).toBe(text);
  });
});

describe("modifiedText", () => {
  it.each([
    [NOW - 90_000, "modifié il y a 2 min"],
    [NOW - 5 * 86_400_000, "modifié il y a 5 j"],
    [0, "modifié jamais"],
    // Another computer's clock a little ahead of this one's.
    [NOW + 20_000, "modifié à l’instant"],
    // Further ahead: the date itself.
    [NOW + 2 * 3_600_000, "modifié le 12 mars 2025"],
    [Date.UTC(2031, 2, 3, 10), "modifié le 3 mars 2031"],
    [Date.UTC(9999, 11, 31), "modifié le 31 décembre 9999"],
    // What no clock writes.
    [Date.UTC(10000, 0, 1), "modifié à une date inconnue"],
    [1e300, "modifié à une date inconnue"],
    [-1e300, "modifié à une date inconnue"],
    [Infinity, "modifié à une date inconnue"],
    [NaN, "modifié à une date inconnue"],
  ])("written at %s → %s", (writtenAt, text) => {
    expect(modifiedText(writtenAt, NOW)).toBe(text);
  });
});

describe("stalledSharingText", () => {
  it.each([
    [null, undefined],
    [undefined, undefined],
    [NaN, undefined],
    [NOW, undefined],
    [NOW - 30_000, undefined],
    [NOW - 30_001, "Le dossier partagé ne répond pas depuis 1 min"],
    [NOW - 89_000, "Le dossier partagé ne répond pas depuis 1 min"],
    [NOW - 90_000, "Le dossier partagé ne répond pas depuis 2 min"],
    [NOW - 75 * 60_000, "Le dossier partagé ne répond pas depuis 75 min"],
  ])("run since %s → %s", (since, text) => {
    expect(stalledSharingText(since as number | null | undefined, NOW)).toBe(text);
  });
});

describe("date texts and instants", () => {
  it.each([
    ["2025-03-10", Date.UTC(2025, 2, 10)],
    ["1970-01-01", 0],
    ["1969-12-31", -86_400_000],
    ["2024-02-29", Date.UTC(2024, 1, 29)],
    ["2000-02-29", Date.UTC(2000, 1, 29)],
  ])("fromIsoDate(%s) and back", (text, instant) => {
    expect(fromIsoDate(text)).toBe(instant);
    expect(toIsoDate(instant)).toBe(text);
    expect(toIsoDate(instant + 86_399_999)).toBe(text);
  });

  it.each(["2025-02-30", "2023-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-04-31", "2025-3-1", "", "garbage", "2025-03-10T00:00"])(
    "%j is no date anywhere",
    (text) => {
      expect(parseIsoDate(text)).toBeUndefined();
      expect(fromIsoDate(text)).toBeNaN();
      expect(addDays(text, 1)).toBe("");
      expect(addWeeks(text, 1)).toBe("");
      expect(weeksBetween(text, "2025-03-10")).toBeNaN();
      expect(weekRangeLabel(text)).toBe("");
      expect(shortWeekRangeLabel(text)).toBe("");
      expect(longDate(text)).toBe("");
      expect(weekOverlaps(text, "2000-01-01", "2099-01-01")).toBe(false);
    },
  );

  it("toIsoDate and mondayOf of a non-number give no date", () => {
    expect(toIsoDate(NaN)).toBe("");
    expect(mondayOf(Infinity)).toBe("");
  });
});

describe("weeks", () => {
  it.each([
    ["2025-03-16", "2025-03-10"], // Sunday
    ["2025-03-10", "2025-03-10"], // Monday
    ["2025-03-12", "2025-03-10"],
    ["2025-01-01", "2024-12-30"],
    ["1970-01-01", "1969-12-29"],
  ])("mondayOf(%s) = %s", (day, monday) => {
    expect(mondayOf(fromIsoDate(day))).toBe(monday);
    expect(mondayOf(fromIsoDate(day) + 86_399_999)).toBe(monday);
  });

  it("thisWeek follows the UTC date, not the local one", () => {
    // Monday 00:30 in a zone one hour ahead is still Sunday 23:30 UTC.
    expect(thisWeek(Date.UTC(2025, 2, 16, 23, 30))).toBe("2025-03-10");
  });

  it.each([
    ["2025-02-27", 2, "2025-03-01"],
    ["2024-02-27", 2, "2024-02-29"],
    ["2025-01-01", -1, "2024-12-31"],
    ["2025-03-10", 0, "2025-03-10"],
  ])("addDays(%s, %i) = %s", (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
  });

  it("addWeeks moves by seven days, backwards too, and refuses fractions", () => {
    expect(addWeeks("2025-03-10", 3)).toBe("2025-03-31");
    expect(addWeeks("2025-01-06", -2)).toBe("2024-12-23");
    expect(addDays("2025-03-10", 0.5)).toBe("");
  });

  it.each([
    ["2025-03-10", "2025-03-13", 0],
    ["2025-03-10", "2025-03-14", 1],
    ["2025-03-10", "2025-03-03", -1],
    ["2024-12-30", "2025-03-10", 10],
  ])("weeksBetween(%s, %s) = %i", (a, b, n) => {
    expect(weeksBetween(a, b)).toBe(n);
  });

  it.each([
    ["2025-03-10", "10–16 mars", "10–16 mars"],
    ["2024-12-30", "30 décembre – 5 janvier", "30 déc. – 5 janv."],
    ["2025-03-31", "31 mars – 6 avril", "31 mars – 6 avr."],
    ["2025-04-28", "28 avril – 4 mai", "28 avr. – 4 mai"],
    ["2025-09-01", "1–7 septembre", "1–7 sept."],
  ])("labels of %s", (weekOf, long, short) => {
    expect(weekRangeLabel(weekOf)).toBe(long);
    expect(shortWeekRangeLabel(weekOf)).toBe(short);
  });

  it.each([
    ["2025-03-03", "3–9 mars 2025"],
    ["2025-03-31", "31 mars – 6 avril 2025"],
    ["2026-12-28", "28 décembre 2026 – 3 janvier 2027"],
    ["2024-12-30", "30 décembre 2024 – 5 janvier 2025"],
    ["2025-12-29", "29 décembre 2025 – 4 janvier 2026"],
    ["2027-12-27", "27 décembre 2027 – 2 janvier 2028"],
    ["2025-12-22", "22–28 décembre 2025"],
    ["pas une date", ""],
  ])("the range with its year of %s", (weekOf, text) => expect(weekRangeWithYear(weekOf)).toBe(text));

  it.each([
    ["2025-03-16", "2025-03-20", true],
    ["2025-03-17", "2025-03-20", false],
    ["2025-03-01", "2025-03-10", true],
    ["2025-03-01", "2025-03-09", false],
    ["2025-03-12", "2025-03-12", true],
  ])("week of 2025-03-10 against %s to %s", (from, to, expected) => {
    expect(weekOverlaps("2025-03-10", from, to)).toBe(expected);
  });
});

describe("French labels", () => {
  it.each([
    [2025, 8, "Août 2025"],
    [2025, 1, "Janvier 2025"],
    [2024, 12, "Décembre 2024"],
    [2025, 0, ""],
    [2025, 13, ""],
  ])("monthLabel(%i, %i)", (y, m, text) => {
    expect(monthLabel(y, m)).toBe(text);
  });

  it.each([
    ["2025-03-01", "1 mars 2025"],
    ["2024-02-29", "29 février 2024"],
  ])("longDate(%s)", (date, text) => {
    expect(longDate(date)).toBe(text);
  });

  it.each([
    ["2027-03-03", "2027-03-17", "du 3 au 17 mars"],
    ["2027-03-01", "2027-03-09", "du 1er au 9 mars"],
    ["2027-03-28", "2027-04-04", "du 28 mars au 4 avril"],
    ["2027-02-01", "2027-03-01", "du 1er février au 1er mars"],
    ["2026-12-28", "2027-01-04", "du 28 décembre 2026 au 4 janvier 2027"],
    ["2027-03-03", "2027-03-03", "du 3 mars"],
    ["2027-02-30", "2027-03-03", ""],
    ["2027-03-03", "", ""],
  ])("dateSpan(%s, %s)", (from, to, text) => {
    expect(dateSpan(from, to)).toBe(text);
  });
});
