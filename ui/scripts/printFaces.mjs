// The faces the printouts draw with, derived from the packaged WOFF2 files so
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
import { brotliCompressSync, brotliDecompressSync, constants as zlibConstants } from "node:zlib";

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

// WOFF2 names its common tables by their index in this list.
const knownTags = "cmap head hhea hmtx maxp name OS/2 post cvt  fpgm glyf loca prep CFF  VORG EBDT EBLC gasp hdmx kern LTSH PCLT VDMX vhea vmtx BASE GDEF GPOS GSUB EBSC JSTF MATH CBDT CBLC COLR CPAL SVG  sbix acnt avar bdat bloc bsln cvar fdsc feat fmtx fvar gvar hsty just lcar mort morx opbd prop trak Zapf Silf Glat Gloc Feat Sill"
  .match(/.{4}(?: |$)/g)
  .map((t) => t.slice(0, 4));

function readBase128(b, at) {
  let value = 0;
  for (let i = 0; i < 5; i++) {
    const byte = b[at.i++];
    value = value * 128 + (byte & 0x7f);
    if ((byte & 0x80) === 0) return value;
  }
  throw new Error("a UIntBase128 of more than five bytes");
}

function writeBase128(value) {
  const bytes = [value & 0x7f];
  for (let v = Math.floor(value / 128); v > 0; v = Math.floor(v / 128)) bytes.unshift((v & 0x7f) | 0x80);
  return bytes;
}

/**
 * The tables of a WOFF2 file as stored: each with its flags and lengths, and
 * its bytes, uncompressed but still transformed (glyf and loca are written
 * back as they came: only tables stored as they are can be changed).
 */
export function readWoff2(bytes) {
  const b = new Uint8Array(bytes);
  if (tagOf(b, 0) !== "wOF2") throw new Error("not a WOFF2 file");
  const flavor = u32(b, 4);
  const count = u16(b, 12);
  const compressed = u32(b, 20);
  const at = { i: 48 };
  const entries = [];
  for (let k = 0; k < count; k++) {
    const flags = b[at.i++];
    const tag = (flags & 0x3f) === 0x3f ? tagOf(b, (at.i += 4) - 4) : knownTags[flags & 0x3f];
    const version = flags >> 6;
    const original = readBase128(b, at);
    // glyf and loca are transformed unless their version is 3; the others when it is not 0.
    const transformed = tag === "glyf" || tag === "loca" ? version !== 3 : version !== 0;
    const stored = transformed ? readBase128(b, at) : original;
    entries.push({ tag, flags, original, transformed, stored });
  }
  const stream = new Uint8Array(brotliDecompressSync(b.subarray(at.i, at.i + compressed)));
  const tables = new Map();
  let offset = 0;
  for (const e of entries) {
    tables.set(e.tag, { ...e, data: stream.slice(offset, offset + e.stored) });
    offset += e.stored;
  }
  if (offset !== stream.length) throw new Error(`${stream.length} bytes of tables, ${offset} announced`);
  return { flavor, tables };
}

/** A WOFF2 file of the tables, in their order; a table stored as it is takes its bytes' length. */
export function writeWoff2(flavor, tables) {
  const directory = [];
  const parts = [];
  let sfntSize = 12 + 16 * tables.size;
  for (const e of tables.values()) {
    const length = e.transformed ? e.original : e.data.length;
    directory.push(e.flags);
    if ((e.flags & 0x3f) === 0x3f) for (let k = 0; k < 4; k++) directory.push(e.tag.charCodeAt(k));
    directory.push(...writeBase128(length));
    if (e.transformed) directory.push(...writeBase128(e.data.length));
    parts.push(e.data);
    sfntSize += align4(length);
  }
  const stream = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((offset, p) => (stream.set(p, offset), offset + p.length), 0);
  const packed = new Uint8Array(brotliCompressSync(stream, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11 } }));
  const size = align4(48 + directory.length + packed.length);
  const out = new Uint8Array(size);
  for (let k = 0; k < 4; k++) out[k] = "wOF2".charCodeAt(k);
  put32(out, 4, flavor);
  put32(out, 8, size);
  put16(out, 12, tables.size);
  put32(out, 16, sfntSize);
  put32(out, 20, packed.length);
  put16(out, 24, 1);
  out.set(directory, 48);
  out.set(packed, 48 + directory.length);
  return out;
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

/**
 * The print face of a packaged WOFF2 file: each glyph reached from one
 * character; every other table as packaged (head's font checksum included).
 */
export function printFace(bytes) {
  const { flavor, tables } = readWoff2(bytes);
  const cmap = tables.get("cmap");
  if (!cmap || cmap.transformed) throw new Error("no cmap stored as it is");
  const { map, dropped } = soleCharacters(readCmap(cmap.data));
  tables.set("cmap", { ...cmap, data: writeCmap(map) });
  return { bytes: writeWoff2(flavor, tables), dropped };
}

const here = dirname(fileURLToPath(import.meta.url));
const packages = join(here, "../node_modules/@fontsource");
/** Where the derived faces go: they come from the installed packages, and go with them. */
export const printFacesDir = join(here, "../node_modules/.print-faces");

/** The packaged files the printouts draw with (their latin subsets: the others share no glyph). */
export const printFaceFiles = [
  ...[400, 500, 600, 700].map((w) => `inter/files/inter-latin-${w}-normal.woff2`),
  "geist/files/geist-latin-600-normal.woff2",
  ...["400-normal", "700-normal", "400-italic"].map((s) => `carlito/files/carlito-latin-${s}.woff2`),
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
