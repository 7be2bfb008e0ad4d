// The faces the printouts draw with, derived from the packaged WOFF files so
// that every glyph is reached from one character only.
//
// A PDF writer that is given glyphs without their text maps each glyph back to
// the first character of the font's cmap that reaches it. Inter draws ’
// (U+2019) and ʼ (U+02BC) with one glyph, so every ’ of a printed list came
// back out of the PDF as ʼ and "N’Diaye" could not be found. Each character a
// face gives up here is drawn by the face's next subset instead (see the
// unicode-range of the print faces in index.css).
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync, inflateSync } from "node:zlib";

const u16 = (b, o) => (b[o] << 8) | b[o + 1];
const i16 = (b, o) => (u16(b, o) << 16) >> 16;
const u32 = (b, o) => ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0;
const put16 = (b, o, v) => {
  b[o] = (v >>> 8) & 0xff;
  b[o + 1] = v & 0xff;
};
const put32 = (b, o, v) => {
  put16(b, o, v >>> 16);
  put16(b, o + 2, v & 0xffff);
};
const tagOf = (b, o) => String.fromCharCode(b[o], b[o + 1], b[o + 2], b[o + 3]);
const align4 = (n) => (n + 3) & ~3;

/** The tables of a WOFF file, uncompressed, and its flavour. */
export function readWoff(bytes) {
  const b = new Uint8Array(bytes);
  if (tagOf(b, 0) !== "wOFF") throw new Error("not a WOFF file");
  const flavor = u32(b, 4);
  const count = u16(b, 12);
  const tables = new Map();
  for (let i = 0; i < count; i++) {
    const e = 44 + 20 * i;
    const [offset, compressed, length] = [u32(b, e + 4), u32(b, e + 8), u32(b, e + 12)];
    const raw = b.subarray(offset, offset + compressed);
    const data = compressed < length ? new Uint8Array(inflateSync(raw)) : raw.slice();
    if (data.length !== length) throw new Error(`${tagOf(b, e)}: ${data.length} bytes, ${length} announced`);
    tables.set(tagOf(b, e), data);
  }
  return { flavor, tables };
}

/** Character → glyph, from the cmap's Unicode subtables of format 4 and 12. */
export function readCmap(cmap) {
  const map = new Map();
  const count = u16(cmap, 2);
  for (let i = 0; i < count; i++) {
    const [platform, encoding, off] = [u16(cmap, 4 + 8 * i), u16(cmap, 6 + 8 * i), u32(cmap, 8 + 8 * i)];
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (!unicode) continue;
    const format = u16(cmap, off);
    if (format === 4) {
      const segX2 = u16(cmap, off + 6);
      const ends = off + 14;
      const starts = ends + segX2 + 2;
      const deltas = starts + segX2;
      const ranges = deltas + segX2;
      for (let s = 0; s < segX2 / 2; s++) {
        const [start, end, delta, rangeOffset] = [u16(cmap, starts + 2 * s), u16(cmap, ends + 2 * s), i16(cmap, deltas + 2 * s), u16(cmap, ranges + 2 * s)];
        for (let cp = start; cp <= end && cp !== 0xffff; cp++) {
          let glyph = rangeOffset === 0 ? cp + delta : u16(cmap, ranges + 2 * s + rangeOffset + 2 * (cp - start));
          if (rangeOffset !== 0 && glyph !== 0) glyph += delta;
          glyph &= 0xffff;
          if (glyph !== 0) map.set(cp, glyph);
        }
      }
    } else if (format === 12) {
      const groups = u32(cmap, off + 12);
      for (let g = 0; g < groups; g++) {
        const at = off + 16 + 12 * g;
        const [start, end, glyph] = [u32(cmap, at), u32(cmap, at + 4), u32(cmap, at + 8)];
        for (let cp = start; cp <= end; cp++) map.set(cp, glyph + cp - start);
      }
    }
  }
  return map;
}

/**
 * The map without the characters whose glyph a later character also reaches:
 * each glyph keeps one character, the last (’ rather than ʼ). Gives the map and
 * the characters left out.
 */
export function soleCharacters(map) {
  const last = new Map();
  for (const [cp, glyph] of map) last.set(glyph, Math.max(cp, last.get(glyph) ?? -1));
  const kept = new Map();
  const dropped = [];
  for (const [cp, glyph] of [...map].sort((a, b) => a[0] - b[0])) {
    if (last.get(glyph) === cp) kept.set(cp, glyph);
    else dropped.push(cp);
  }
  return { map: kept, dropped };
}

/** A cmap of one format 4 subtable (the faces hold no character beyond the BMP), for Unicode and Windows. */
export function writeCmap(map) {
  const chars = [...map.keys()].sort((a, b) => a - b);
  if (chars.some((cp) => cp >= 0xffff)) throw new Error("a character beyond the BMP");
  // Runs of consecutive characters on consecutive glyphs share a delta.
  const segments = [];
  for (const cp of chars) {
    const seg = segments.at(-1);
    if (seg && cp === seg.end + 1 && map.get(cp) - cp === seg.delta) seg.end = cp;
    else segments.push({ start: cp, end: cp, delta: map.get(cp) - cp });
  }
  segments.push({ start: 0xffff, end: 0xffff, delta: 1 });
  const n = segments.length;
  const length = 16 + 8 * n;
  const sub = new Uint8Array(length);
  put16(sub, 0, 4);
  put16(sub, 2, length);
  const power = 2 ** Math.floor(Math.log2(n));
  put16(sub, 6, 2 * n);
  put16(sub, 8, 2 * power);
  put16(sub, 10, Math.log2(power));
  put16(sub, 12, 2 * n - 2 * power);
  segments.forEach((s, i) => {
    put16(sub, 14 + 2 * i, s.end);
    put16(sub, 16 + 2 * n + 2 * i, s.start);
    put16(sub, 16 + 4 * n + 2 * i, s.delta & 0xffff);
    // idRangeOffset stays 0: every glyph comes from its delta.
  });
  const cmap = new Uint8Array(4 + 16 + length);
  put16(cmap, 2, 2);
  put16(cmap, 4, 0);
  put16(cmap, 6, 3);
  put32(cmap, 8, 20);
  put16(cmap, 12, 3);
  put16(cmap, 14, 1);
  put32(cmap, 16, 20);
  cmap.set(sub, 20);
  return cmap;
}

function checksum(data) {
  const padded = new Uint8Array(align4(data.length));
  padded.set(data);
  let sum = 0;
  for (let o = 0; o < padded.length; o += 4) sum = (sum + u32(padded, o)) >>> 0;
  return sum;
}

/** A WOFF file of the tables, with the font's checksum set as in the font they stand for. */
export function writeWoff(flavor, tables) {
  const tags = [...tables.keys()].sort();
  const head = tables.get("head");
  if (head) put32(head, 8, 0);
  // The whole font's checksum, over its offset table, directory and tables.
  const count = tags.length;
  const sfntHeader = new Uint8Array(12 + 16 * count);
  put32(sfntHeader, 0, flavor);
  put16(sfntHeader, 4, count);
  const power = 2 ** Math.floor(Math.log2(count));
  put16(sfntHeader, 6, 16 * power);
  put16(sfntHeader, 8, Math.log2(power));
  put16(sfntHeader, 10, 16 * count - 16 * power);
  let sfntOffset = sfntHeader.length;
  tags.forEach((tag, i) => {
    const e = 12 + 16 * i;
    for (let k = 0; k < 4; k++) sfntHeader[e + k] = tag.charCodeAt(k);
    put32(sfntHeader, e + 4, checksum(tables.get(tag)));
    put32(sfntHeader, e + 8, sfntOffset);
    put32(sfntHeader, e + 12, tables.get(tag).length);
    sfntOffset += align4(tables.get(tag).length);
  });
  const total = tags.reduce((sum, tag) => (sum + checksum(tables.get(tag))) >>> 0, checksum(sfntHeader));
  if (head) put32(head, 8, (0xb1b0afba - total) >>> 0);

  const entries = tags.map((tag) => {
    const data = tables.get(tag);
    const packed = new Uint8Array(deflateSync(data, { level: 9 }));
    return { tag, data, stored: packed.length < data.length ? packed : data, sum: checksum(data) };
  });
  const size = 44 + 20 * count + entries.reduce((sum, e) => sum + align4(e.stored.length), 0);
  const out = new Uint8Array(size);
  for (let k = 0; k < 4; k++) out[k] = "wOFF".charCodeAt(k);
  put32(out, 4, flavor);
  put32(out, 8, size);
  put16(out, 12, count);
  put32(out, 16, sfntOffset);
  put16(out, 20, 1);
  let offset = 44 + 20 * count;
  entries.forEach((e, i) => {
    const d = 44 + 20 * i;
    for (let k = 0; k < 4; k++) out[d + k] = e.tag.charCodeAt(k);
    put32(out, d + 4, offset);
    put32(out, d + 8, e.stored.length);
    put32(out, d + 12, e.data.length);
    put32(out, d + 16, e.sum);
    out.set(e.stored, offset);
    offset += align4(e.stored.length);
  });
  return out;
}

/** The print face of a packaged WOFF file: each glyph reached from one character. */
export function printFace(bytes) {
  const { flavor, tables } = readWoff(bytes);
  const { map, dropped } = soleCharacters(readCmap(tables.get("cmap")));
  tables.set("cmap", writeCmap(map));
  return { bytes: writeWoff(flavor, tables), dropped };
}

const here = dirname(fileURLToPath(import.meta.url));
const packages = join(here, "../node_modules/@fontsource");
/** Where the derived faces go: they come from the installed packages, and go with them. */
export const printFacesDir = join(here, "../node_modules/.print-faces");

/** The packaged files the printouts draw with (their latin subsets: the others share no glyph). */
export const printFaceFiles = [
  ...[400, 500, 600, 700].map((w) => `inter/files/inter-latin-${w}-normal.woff`),
  "geist/files/geist-latin-600-normal.woff",
  ...["400-normal", "700-normal", "400-italic"].map((s) => `carlito/files/carlito-latin-${s}.woff`),
];

/** A packaged face file, as installed. */
export const packagedFace = (file) => new Uint8Array(readFileSync(join(packages, file)));

export function writePrintFaces() {
  mkdirSync(printFacesDir, { recursive: true });
  for (const file of printFaceFiles) {
    const { bytes } = printFace(packagedFace(file));
    const target = join(printFacesDir, file.split("/").pop());
    // Whole or not at all: a build beside this one may be reading it.
    writeFileSync(`${target}.${process.pid}`, bytes);
    renameSync(`${target}.${process.pid}`, target);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) writePrintFaces();
