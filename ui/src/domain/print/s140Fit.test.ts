import { describe, expect, it } from "vitest";
import { S140_TYPE_FLOOR, firstFittingStep, s140FitSteps, s140SheetGroups, type S140FitStep } from "./s140Fit";

describe("s140FitSteps", () => {
  it("tightens the spacing before the type, and the type never under the floor", () => {
    const firstSmaller = s140FitSteps.findIndex((s) => s.type < 1);
    expect(firstSmaller).toBeGreaterThan(0);
    expect(s140FitSteps.slice(0, firstSmaller).every((s) => s.type === 1)).toBe(true);
    expect(s140FitSteps.slice(firstSmaller).every((s) => s.space === s140FitSteps[firstSmaller - 1].space)).toBe(true);
    // Each step takes less room than the one before.
    for (let i = 1; i < s140FitSteps.length; i++) {
      const [a, b] = [s140FitSteps[i - 1], s140FitSteps[i]];
      expect(b.space <= a.space && b.leading <= a.leading && b.type <= a.type).toBe(true);
      expect(b.space < a.space || b.leading < a.leading || b.type < a.type).toBe(true);
    }
    expect(s140FitSteps.at(-1)!.type).toBe(S140_TYPE_FLOOR);
    expect(Math.min(...s140FitSteps.map((s) => s.type))).toBe(S140_TYPE_FLOOR);
  });
});

describe("firstFittingStep", () => {
  // A sheet whose height follows its spacing and type, as a laid-out page does.
  const sheet = (lines: number, spaces: number) => (s: S140FitStep) => lines * 4 * s.type * s.leading + spaces * s.space;
  it.each([
    ["ordinary names: the first step", 40, 60, 0],
    ["a little long: tighter spacing only", 47, 60, 1],
    ["long names: smaller type", 56, 60, 4],
    ["too long even at the floor", 90, 60, -1],
  ])("%s", (_, lines, spaces, expected) => {
    const height = sheet(lines, spaces);
    const room = 275;
    const step = firstFittingStep(s140FitSteps, (s) => height(s) <= room);
    expect(step).toBe(expected);
    if (step > 0) expect(height(s140FitSteps[step - 1])).toBeGreaterThan(room);
  });

  it("stops at the first fit without trying the others", () => {
    const tried: number[] = [];
    firstFittingStep(s140FitSteps, (s) => {
      tried.push(s.type);
      return s.type < 0.95;
    });
    expect(tried.at(-1)).toBe(0.92);
    expect(tried.length).toBe(s140FitSteps.findIndex((s) => s.type === 0.92) + 1);
  });
});

describe("s140SheetGroups", () => {
  it.each([
    [4, [], [[0, 1], [2, 3]]],
    [5, [], [[0, 1], [2, 3], [4]]],
    [4, [2], [[0, 1], [2], [3]]],
    [5, [0, 4], [[0], [1], [2, 3], [4]]],
    [0, [], []],
  ])("%i weeks, alone %j", (count, alone, groups) => {
    expect(s140SheetGroups(count, new Set(alone))).toEqual(groups);
  });
});
