// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { blankMidweek, isAbsent, newId, opt, optList } from "./schema";

describe("absent values", () => {
  it.each([
    [undefined, true],
    [null, true],
    [false, false],
    [0, false],
    ["", false],
    [[], false],
  ])("isAbsent(%j) = %s", (value, absent) => {
    expect(isAbsent(value)).toBe(absent);
    expect(opt(value)).toBe(absent ? undefined : value);
  });

  it("reads a missing key, undefined and null alike", () => {
    const records: Record<string, unknown>[] = [{}, { room: undefined }, { room: null }];
    for (const r of records) {
      expect(opt(r.room as string | null | undefined)).toBeUndefined();
      expect(optList(r.room as string[] | null | undefined)).toEqual([]);
    }
    expect(optList(["a"])).toEqual(["a"]);
  });
});

describe("newId", () => {
  it("gives 16 lower-case hexadecimal characters, different each time", () => {
    const ids = new Set(Array.from({ length: 50 }, () => newId()));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{16}$/);
  });

  it("falls back to random base-36 digits and the time without random UUIDs", () => {
    vi.stubGlobal("crypto", {});
    try {
      const id = newId();
      expect(id).toHaveLength(16);
      expect(id).toMatch(/^[0-9a-z]{16}$/);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("blankMidweek", () => {
  it("has eight numbered parts and no source, and is a fresh value each time", () => {
    const a = blankMidweek();
    expect(a.parts.map((p) => p.n)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(a).not.toHaveProperty("source");
    expect(a.songs).toEqual([0, 0, 0]);
    a.parts.pop();
    expect(blankMidweek().parts).toHaveLength(8);
  });
});
