// @vitest-environment node
import { describe, expect, it } from "vitest";
import { monthWeeks, printMonth } from "./month";

describe("printMonth", () => {
  it.each([
    [0, { year: 2025, month: 3, first: "2025-03-01" }],
    [-1, { year: 2025, month: 2, first: "2025-02-01" }],
    [-3, { year: 2024, month: 12, first: "2024-12-01" }],
    [10, { year: 2026, month: 1, first: "2026-01-01" }],
  ])("offset %i", (offset, month) => {
    // Local time: the month is the one on the user's calendar.
    expect(printMonth(offset, new Date(2025, 2, 31, 23, 30))).toEqual(month);
  });
});

describe("monthWeeks", () => {
  it.each([
    // September 2025 begins on a Monday.
    [2025, 9, ["2025-09-01", "2025-09-08", "2025-09-15", "2025-09-22", "2025-09-29"]],
    // April 2025 begins on a Tuesday: the week of 31 March is March's.
    [2025, 4, ["2025-04-07", "2025-04-14", "2025-04-21", "2025-04-28"]],
    [2025, 3, ["2025-03-03", "2025-03-10", "2025-03-17", "2025-03-24", "2025-03-31"]],
    [2026, 2, ["2026-02-02", "2026-02-09", "2026-02-16", "2026-02-23"]],
  ])("%i-%i", (year, month, weeks) => {
    const first = `${year}-${String(month).padStart(2, "0")}-01`;
    expect(monthWeeks({ year, month, first })).toEqual(weeks);
  });
});
