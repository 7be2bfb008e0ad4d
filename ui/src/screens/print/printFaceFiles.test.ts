// @vitest-environment node
import { describe, expect, it } from "vitest";
import { packagedFace as packaged, printFace, printFaceFiles, readCmap, readWoff2, soleCharacters, writeCmap } from "../../../scripts/printFaces.mjs";

// Bytes compared in a plain loop: a deep comparison of the tables took most
// of the test's time.
const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

const glyphsReachedTwice = (map: Map<number, number>) => {
  const seen = new Map<number, number[]>();
  for (const [cp, glyph] of map) seen.set(glyph, [...(seen.get(glyph) ?? []), cp]);
  return [...seen.values()].filter((cps) => cps.length > 1);
};

describe("print faces", () => {
  it("the packaged Inter draws ’ and ʼ with one glyph: a PDF gives that glyph back as ʼ", async () => {
    const map = readCmap(readWoff2(packaged("inter/files/inter-latin-400-normal.woff2")).tables.get("cmap")!.data);
    expect(map.get(0x2019)).toBe(map.get(0x02bc));
  });

  it.each(printFaceFiles)("%s: every glyph from one character, ’ kept, the rest as packaged", async (file) => {
    const bytes = packaged(file);
    const before = readWoff2(bytes);
    const { bytes: derived, dropped } = printFace(bytes);
    const after = readWoff2(derived);
    const original = readCmap(before.tables.get("cmap")!.data);
    const map = readCmap(after.tables.get("cmap")!.data);
    expect(glyphsReachedTwice(map)).toEqual([]);
    expect(map.has(0x2019)).toBe(true);
    // Only characters whose glyph another one keeps are left out; ʼ is the only one in these faces.
    expect(dropped.every((cp) => [...map.values()].includes(original.get(cp)!))).toBe(true);
    expect(dropped.filter((cp) => cp !== 0x02bc)).toEqual([]);
    expect([...original].filter(([cp, glyph]) => !dropped.includes(cp) && map.get(cp) !== glyph)).toEqual([]);
    expect(map.size).toBe(original.size - dropped.length);
    // Every other table as packaged, in its order, transformed or not.
    expect(after.flavor).toBe(before.flavor);
    expect([...after.tables.keys()]).toEqual([...before.tables.keys()]);
    for (const [tag, { data, ...fields }] of before.tables) {
      if (tag === "cmap") continue;
      const { data: kept, ...keptFields } = after.tables.get(tag)!;
      expect(keptFields, tag).toEqual(fields);
      expect(sameBytes(kept, data), tag).toBe(true);
    }
  });

  // The faces' latin-ext subsets are used as packaged: they must share no glyph either.
  it.each(printFaceFiles.map((file) => file.replace("-latin-", "-latin-ext-")))("%s: every glyph from one character", (file) => {
    expect(glyphsReachedTwice(readCmap(readWoff2(packaged(file)).tables.get("cmap")!.data))).toEqual([]);
  });

  it("writes a cmap that reads back the same, runs and single characters alike", () => {
    const map = new Map<number, number>([
      [0x20, 3],
      [0x21, 4],
      [0x22, 5],
      [0x41, 10],
      [0x43, 11],
      [0x2019, 7],
      [0xfffd, 1],
    ]);
    expect(readCmap(writeCmap(map))).toEqual(map);
    expect(soleCharacters(new Map([[0x02bc, 7], [0x2019, 7], [0x41, 8]]))).toEqual({ map: new Map([[0x41, 8], [0x2019, 7]]), dropped: [0x02bc] });
  });
});
