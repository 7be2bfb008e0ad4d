// @vitest-environment node
import { describe, expect, it } from "vitest";
import { blankMidweek, type Part } from "../../data/schema";
import { addMinutes, s140Times } from "./times";

describe("addMinutes", () => {
  it.each([
    ["19:00", 5, "19:05"],
    ["19:58", 5, "20:03"],
    ["23:50", 15, "00:05"],
    ["7:5", 0, "07:05"],
    ["19", 30, "19:30"],
    ["", 6, "00:06"],
    [undefined, 0, "00:00"],
  ])("%j + %i = %s", (time, m, out) => {
    expect(addMinutes(time, m)).toBe(out);
  });
});

describe("s140Times", () => {
  it("the blank midweek at 19:00", () => {
    expect(s140Times("19:00", blankMidweek().parts)).toEqual({
      song1: "19:00",
      opening: "19:05",
      parts: ["19:06", "19:16", "19:26", "19:31", "19:35", "19:40", "19:51", "20:06"],
      song2: "19:46",
      concluding: "20:36",
      song3: "20:39",
    });
  });

  it("without a living part, song 2 still follows the last part", () => {
    const parts = blankMidweek().parts.filter((p) => p.section !== "living");
    const times = s140Times("18:30", parts);
    expect(times.parts.at(-1)).toBe("19:10");
    expect(times.song2).toBe("19:16");
    expect(times.concluding).toBe("19:21");
    expect(times.song3).toBe("19:24");
  });

  it("counts from 00:00 with an empty meeting time", () => {
    const parts: Part[] = [{ n: 1, section: "living", kind: "living", title: "x", minutes: 15 }];
    expect(s140Times("", parts)).toEqual({
      song1: "00:00",
      opening: "00:05",
      parts: ["00:11"],
      song2: "00:06",
      concluding: "00:26",
      song3: "00:29",
    });
  });
});
