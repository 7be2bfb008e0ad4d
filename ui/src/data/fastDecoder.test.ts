// @vitest-environment node
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { applyUpdate } from "./fastDecoder";

// A small seeded generator, so that a failure can be replayed.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const texts = ["", "a", "personId", "Élodie", "Nguyễn Văn", "عبد الله", "😀 ok", "x".repeat(24), "y".repeat(25), "été".repeat(30), "\u0000\u007f"];

function value(r: () => number, depth = 0): unknown {
  const pick = Math.floor(r() * (depth > 2 ? 9 : 11));
  switch (pick) {
    case 0:
      return texts[Math.floor(r() * texts.length)];
    case 1:
      return Math.floor(r() * 2 ** 31) * (r() < 0.5 ? -1 : 1); // varint
    case 2:
      return 1765600000000 + Math.floor(r() * 1e6); // float64
    case 3:
      return r() < 0.5 ? 0.5 : -1.25; // float32
    case 4:
      return r() * 1e6; // float64 with a fraction
    case 5:
      return r() < 0.5;
    case 6:
      return null;
    case 7:
      return new Uint8Array([1, 2, Math.floor(r() * 256)]);
    case 8:
      return Number.MAX_SAFE_INTEGER;
    case 9: {
      const obj: Record<string, unknown> = {};
      const n = Math.floor(r() * 5);
      for (let i = 0; i < n; i++) obj[texts[Math.floor(r() * texts.length)] + i] = value(r, depth + 1);
      return obj;
    }
    default: {
      const n = Math.floor(r() * 4);
      return Array.from({ length: n }, () => value(r, depth + 1));
    }
  }
}

function twin(update: Uint8Array) {
  const stock = new Y.Doc();
  const lean = new Y.Doc();
  Y.applyUpdate(stock, update, "main");
  applyUpdate(lean, update, "main");
  return { stock, lean };
}

// Where the two first differ, or -1: a byte loop, since a deep comparison of
// large typed arrays costs seconds on a loaded machine.
function firstDifference(a: Uint8Array, b: Uint8Array): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// JSON with sorted keys, so that two equal maps give one text however their
// entries were inserted.
function canonical(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) => {
    if (v instanceof Uint8Array) return { bytes: Array.from(v) };
    if (v && typeof v === "object" && !Array.isArray(v))
      return Object.fromEntries(Object.entries(v as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
    return v;
  });
}

function expectSame(stock: Y.Doc, lean: Y.Doc) {
  expect(firstDifference(Y.encodeStateAsUpdate(lean), Y.encodeStateAsUpdate(stock))).toBe(-1);
  for (const name of ["people", "assignments"]) expect(canonical(lean.getMap(name).toJSON())).toBe(canonical(stock.getMap(name).toJSON()));
  expect(lean.getText("notes").toString()).toBe(stock.getText("notes").toString());
}

describe("the replica's update reader", () => {
  it("reads every kind of value as Yjs reads it", () => {
    for (let seed = 1; seed <= 40; seed++) {
      const r = rng(seed);
      const source = new Y.Doc();
      source.transact(() => {
        const m = source.getMap("people");
        for (let i = 0; i < 20; i++) m.set(`k${i}-${texts[i % texts.length]}`, value(r));
      });
      const { stock, lean } = twin(Y.encodeStateAsUpdate(source));
      expectSame(stock, lean);
      expect(canonical(lean.getMap("people").toJSON())).toBe(canonical(source.getMap("people").toJSON()));
    }
  });

  it("stays identical after every update of three concurrent writers", () => {
    const r = rng(7);
    const writers = [new Y.Doc(), new Y.Doc(), new Y.Doc()];
    const stock = new Y.Doc();
    const lean = new Y.Doc();
    for (let step = 0; step < 300; step++) {
      const w = writers[Math.floor(r() * writers.length)];
      const updates: Uint8Array[] = [];
      const take = (u: Uint8Array) => updates.push(u);
      w.on("update", take);
      w.transact(() => {
        const which = r();
        const key = `w${Math.floor(r() * 12)}`;
        if (which < 0.5) w.getMap("assignments").set(key, value(r));
        else if (which < 0.65) w.getMap("assignments").delete(key);
        else if (which < 0.85) {
          const t = w.getText("notes");
          t.insert(Math.floor(r() * (t.length + 1)), texts[Math.floor(r() * texts.length)]);
        } else w.getMap("people").set(key, { id: key, name: texts[Math.floor(r() * texts.length)], at: 1765600000000 + step });
      });
      w.off("update", take);
      // The update reaches one other writer only sometimes, so that later
      // ones arrive before what they depend on.
      for (const u of updates) {
        Y.applyUpdate(stock, u, "main");
        applyUpdate(lean, u, "main");
        if (r() < 0.3) Y.applyUpdate(writers[Math.floor(r() * writers.length)], u);
        expectSame(stock, lean);
      }
    }
  });

  it("tells apart short texts that share a hash, and more texts than it keeps", () => {
    const source = new Y.Doc();
    // "Aa" and "BB" (and their pairs) hash alike.
    const alike = ["Aa", "BB", "AaAa", "AaBB", "BBAa", "BBBB", "AaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAa", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"];
    source.transact(() => {
      const m = source.getMap("people");
      for (const text of alike) m.set(text, { name: text, [text]: text });
      for (let i = 0; i < 10000; i++) m.set(`id-${i}`, { id: `p${i}`, by: i % 3 ? "Bench" : "Banch" });
    });
    const update = Y.encodeStateAsUpdate(source);
    // Twice: the second reading meets every text already seen.
    for (let round = 0; round < 2; round++) {
      const { stock, lean } = twin(update);
      expectSame(stock, lean);
      expect(canonical(lean.getMap("people").toJSON())).toBe(canonical(source.getMap("people").toJSON()));
    }
  });

  it("fails wherever Yjs fails on a cut update, and agrees where both succeed", () => {
    const source = new Y.Doc();
    source.transact(() => {
      const m = source.getMap("people");
      for (let i = 0; i < 6; i++) m.set(`p${i}`, { id: `p${i}`, firstName: texts[i + 3], at: 1765600000000 + i, tags: ["a", 2, null] });
    });
    const full = Y.encodeStateAsUpdate(source);
    for (let cut = 0; cut < full.length; cut++) {
      const part = full.slice(0, cut);
      let stock: Y.Doc | undefined;
      let lean: Y.Doc | undefined;
      try {
        stock = new Y.Doc();
        Y.applyUpdate(stock, part);
      } catch {
        stock = undefined;
      }
      try {
        lean = new Y.Doc();
        applyUpdate(lean, part, null);
      } catch {
        lean = undefined;
      }
      if (stock && lean) expectSame(stock, lean);
      else if (lean) throw new Error(`a cut at ${cut} of ${full.length} bytes was read though Yjs refuses it`);
    }
  });
});

describe("the replica's update reader on texts", () => {
  const BOM = "\uFEFF";

  it("keeps a leading byte order mark in values, keys and texts", () => {
    const source = new Y.Doc();
    source.transact(() => {
      const m = source.getMap("people");
      // Two keys told apart by the mark alone stay two.
      m.set(`${BOM}p1`, { id: `${BOM}p1`, notes: `${BOM}Note`, group: BOM, [`${BOM}k`]: 1, k: 2, list: [`${BOM}a`, "a"] });
      m.set("p1", { id: "p1", notes: "Note", group: "" });
      m.set("p2", `${BOM}${BOM}été`);
      source.getText("notes").insert(0, `${BOM}début`);
    });
    const { stock, lean } = twin(Y.encodeStateAsUpdate(source));
    expectSame(stock, lean);
    expect(lean.getMap("people").toJSON()).toEqual(source.getMap("people").toJSON());
    expect(lean.getMap("people").size).toBe(3);
    expect(lean.getText("notes").toString()).toBe(`${BOM}début`);
  });

  it("keeps the clock of a text beginning with the mark, so later updates apply", () => {
    const writer = new Y.Doc();
    const updates: Uint8Array[] = [];
    writer.on("update", (u: Uint8Array) => updates.push(u));
    writer.getText("notes").insert(0, `${BOM}x`);
    writer.getText("notes").insert(2, "yz");
    writer.getMap("people").set(`${BOM}`, "after");
    const stock = new Y.Doc();
    const lean = new Y.Doc();
    for (const u of updates) {
      Y.applyUpdate(stock, u, "main");
      applyUpdate(lean, u, "main");
      expectSame(stock, lean);
    }
    expect(Y.encodeStateVector(lean)).toEqual(Y.encodeStateVector(writer));
    expect(lean.getText("notes").toString()).toBe(`${BOM}xyz`);
    expect(lean.getMap("people").get(BOM)).toBe("after");
  });

  it("refuses invalid UTF-8 wherever Yjs refuses it, and agrees where both read", () => {
    // Eight bytes of a marker, wherever a string is read: root names, keys,
    // values, object keys, list items and text content.
    const MARK = "MKMKMKMK";
    const source = new Y.Doc();
    source.transact(() => {
      source.getMap(MARK).set("a", 1);
      const m = source.getMap("people");
      m.set(MARK, { id: "x", [MARK]: MARK, list: [MARK, `é${MARK}`] });
      m.set("long", MARK.repeat(8));
      source.getText("notes").insert(0, MARK);
    });
    const update = Y.encodeStateAsUpdate(source);
    const marker = new TextEncoder().encode(MARK);
    const at: number[] = [];
    for (let i = 0; i + marker.length <= update.length; i++) if (marker.every((b, j) => update[i + j] === b)) at.push(i);
    expect(at.length).toBeGreaterThanOrEqual(9);

    // Same length as what they replace, so that only the text turns invalid.
    const invalid: [string, number[]][] = [
      ["a byte never used", [0xff]],
      ["a lone continuation byte", [0x80]],
      ["a sequence cut short", [0xe2, 0x82]],
      ["an overlong slash", [0xc0, 0xaf]],
      ["a surrogate", [0xed, 0xa0, 0x80]],
      ["beyond U+10FFFF", [0xf4, 0x90, 0x80, 0x80]],
      ["a lead byte at the end", [0xc3]],
    ];
    // Valid replacements, including the mark itself.
    const valid: [string, number[]][] = [
      ["a byte order mark", [0xef, 0xbb, 0xbf]],
      ["é", [0xc3, 0xa9]],
    ];
    let refused = 0;
    for (const [name, bytes] of [...invalid, ...valid]) {
      for (const start of at) {
        for (const offset of [0, marker.length - bytes.length]) {
          const bad = update.slice();
          bad.set(bytes, start + offset);
          let stock: Y.Doc | undefined = new Y.Doc();
          let lean: Y.Doc | undefined = new Y.Doc();
          try {
            Y.applyUpdate(stock, bad);
          } catch {
            stock = undefined;
          }
          try {
            applyUpdate(lean, bad, null);
          } catch {
            lean = undefined;
          }
          const where = `${name} at byte ${start + offset}`;
          if (stock && lean) expectSame(stock, lean);
          else if (lean) throw new Error(`${where} was read though Yjs refuses it`);
          else if (stock) throw new Error(`${where} was refused though Yjs reads it`);
          else refused++;
          // Yjs itself refuses every invalid text here and reads every valid one.
          expect(stock === undefined, where).toBe(invalid.some(([n]) => n === name));
        }
      }
    }
    expect(refused).toBe(invalid.length * at.length * 2);
  });
});
