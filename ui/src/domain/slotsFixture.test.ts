// @vitest-environment node
// The native scheduler's test cases: both sides must give the same slot keys
// in the same order for the same stored week.
import { describe, expect, it } from "vitest";
import type { Week } from "../data/schema";
import { weekSlots } from "./slots";
import fixture from "../../../tests/fixtures/schedule/week_slots_cases.json";

interface Case {
  name: string;
  week: Week | null;
  auxClass: boolean;
  keys: string[];
}

const cases = (fixture as unknown as { cases: Case[] }).cases;

describe("slot keys shared with the scheduler", () => {
  it("has cases", () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(weekSlots(c.week, c.auxClass).map((s) => s.key)).toEqual(c.keys);
  });
});
