// @vitest-environment node
import { describe, expect, it } from "vitest";
import { S140_TYPE_FLOOR, firstFittingStep, s140FitSteps, s140NameWidths, s140SheetGroups, type S140FitStep } from "./s140Fit";

describe("s140FitSteps", () => {
  it("tightens the spacing before the type, and the type never under the floor", () => {
    const firstSmaller = s140FitSteps.findIndex((s) => s.type < 1);
    expect(firstSmaller).toBeGreaterThan(0);
    expect(s140FitSteps.slice(0, firstSmaller).every((s) => s.type === 1)).toBe(true);
    const tightest = Math.min(...s140FitSteps.map((s) => s.space));
    expect(s140FitSteps[firstSmaller - 1].space).toBe(tightest);
    expect(s140FitSteps.slice(firstSmaller).every((s) => s.space === tightest)).toBe(true);
    // Spacing and type only ever shrink from one step to the next.
    for (let i = 1; i < s140FitSteps.length; i++) {
      const [a, b] = [s140FitSteps[i - 1], s140FitSteps[i]];
      expect(b.space <= a.space && b.leading <= a.leading && b.type <= a.type).toBe(true);
    }
    expect(s140FitSteps.at(-1)!.type).toBe(S140_TYPE_FLOOR);
    expect(Math.min(...s140FitSteps.map((s) => s.type))).toBe(S140_TYPE_FLOOR);
  });

  it("tries the wider names' columns at each spacing and type before going on", () => {
    const bases = new Set(s140FitSteps.map((s) => `${s.space} ${s.leading} ${s.type}`));
    expect(s140FitSteps.length).toBe(bases.size * s140NameWidths.length);
    for (let i = 0; i < s140FitSteps.length; i++) {
      expect(s140FitSteps[i].names).toBe(s140NameWidths[i % s140NameWidths.length]);
    }
    expect(s140NameWidths[0]).toBe(1);
  });
});

describe("firstFittingStep", () => {
  // A sheet whose height follows its spacing, type and names' columns, as a
  // laid-out page does: the lines of the names take fewer lines when wider.
  const sheet = (lines: number, nameLines: number, spaces: number) => (s: S140FitStep) =>
    (lines + nameLines / s.names) * 4 * s.type * s.leading + spaces * s.space;
  it.each([
    ["ordinary names: the first step", 35, 5, 60, { space: 1, type: 1, names: 1 }],
    ["longer names: wider names' columns", 35, 9, 60, { space: 1, type: 1, names: 1.15 }],
    ["a little long: tighter spacing", 44, 3, 60, { space: 0.75, type: 1, names: 1 }],
    ["long names: smaller type", 30, 32, 60, { space: 0.5, type: 0.96, names: 1.3 }],
    ["too long even at the floor", 60, 40, 60, undefined],
  ])("%s", (_, lines, nameLines, spaces, expected) => {
    const height = sheet(lines, nameLines, spaces);
    const room = 275;
    const step = firstFittingStep(s140FitSteps, (s) => height(s) <= room);
    if (expected === undefined) {
      expect(step).toBe(-1);
      return;
    }
    expect(s140FitSteps[step]).toMatchObject(expected);
    expect(height(s140FitSteps[step])).toBeLessThanOrEqual(room);
    for (const before of s140FitSteps.slice(0, step)) expect(height(before)).toBeGreaterThan(room);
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
