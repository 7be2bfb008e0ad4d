// A small reader of XLSX workbooks: the first worksheet's cells as trimmed
// texts, shared strings resolved, date-formatted numbers as year-month-day.
// Parsing scans the XML text; no document tree is built.

import { serialDate } from "./importDates";
import { readZipEntries, zipLimits, type ZipLimits } from "./zip";

export const NO_SHEET = "Aucune feuille dans ce fichier Excel";
export const BAD_CELL_REFERENCE = "Fichier Excel illisible (référence de cellule hors limites)";
export const TOO_MANY_CELLS = "Fichier Excel trop volumineux";

/** The spreadsheet format's own limit of columns (A to XFD). */
export const MAX_COLUMNS = 16384;
/** Cells held at once, empty fillers included. */
export const MAX_CELLS = 4_000_000;

const kept = (name: string) =>
  name === "xl/sharedStrings.xml" || name === "xl/workbook.xml" || name === "xl/_rels/workbook.xml.rels" ||
  name === "xl/styles.xml" || name.startsWith("xl/worksheets/sheet");

const NAMED = /&(lt|gt|quot|apos);/g;
const NUMERIC_REF = /&#(?:([0-9]{1,8})|[xX]([0-9a-fA-F]{1,8}));/g;
const named: Record<string, string> = { lt: "<", gt: ">", quot: '"', apos: "'" };

function codePointText(code: number): string {
  // Out of Unicode, or a lone surrogate: the replacement character.
  if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "\uFFFD";
  return String.fromCodePoint(code);
}

export function decodeXmlEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text
    .replace(NAMED, (_m, name: string) => named[name])
    .replace(NUMERIC_REF, (_m, dec: string | undefined, hex: string | undefined) =>
      codePointText(dec !== undefined ? Number(dec) : parseInt(hex!, 16)))
    .replace(/&amp;/g, "&");
}

/** A zero-based column number: A gives 0, Z 25, AA 26. */
export function columnIndex(reference: string): number {
  let value = 0;
  for (const ch of reference.replace(/[0-9]/g, "")) value = value * 26 + (ch.charCodeAt(0) - 64);
  return value - 1;
}

interface Element {
  attrs: string;
  body: string;
}

function isNameEnd(ch: string | undefined): boolean {
  return ch === " " || ch === ">" || ch === "/" || ch === "\t" || ch === "\n" || ch === "\r";
}

/** Every element of that tag, self-closing or ending at its closing tag, in order. */
function elements(xml: string, tag: string, from = 0, to = xml.length): Element[] {
  const out: Element[] = [];
  const open = "<" + tag;
  const close = "</" + tag + ">";
  let at = from;
  for (;;) {
    at = xml.indexOf(open, at);
    if (at < 0 || at >= to) return out;
    if (!isNameEnd(xml[at + open.length])) {
      at += open.length;
      continue;
    }
    const gt = xml.indexOf(">", at);
    if (gt < 0) return out;
    const selfClosing = xml[gt - 1] === "/";
    const attrs = xml.slice(at + open.length, selfClosing ? gt - 1 : gt);
    if (selfClosing) {
      out.push({ attrs, body: "" });
      at = gt + 1;
      continue;
    }
    const end = xml.indexOf(close, gt);
    const bodyEnd = end < 0 ? to : end;
    out.push({ attrs, body: xml.slice(gt + 1, bodyEnd) });
    at = end < 0 ? to : end + close.length;
  }
}

const attrPatterns = new Map<string, RegExp>();

function attr(attrs: string, name: string): string | undefined {
  let pattern = attrPatterns.get(name);
  if (!pattern) {
    pattern = new RegExp(`(?:^|\\s)${name.replace(":", "\\:")}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`);
    attrPatterns.set(name, pattern);
  }
  const m = pattern.exec(attrs);
  return m ? (m[1] ?? m[2]) : undefined;
}

const T_ELEMENT = /<t(?:\s[^>]*)?>([^<]*)<\/t>/g;

/** The texts of every t element of a shared or inline string, runs and phonetic runs joined. */
export function sharedStringText(fragment: string): string {
  let text = "";
  for (const m of fragment.matchAll(T_ELEMENT)) text += decodeXmlEntities(m[1]);
  return text;
}

function firstSheetName(entries: Map<string, string>): string | undefined {
  const workbook = entries.get("xl/workbook.xml") ?? "";
  const sheet = elements(workbook, "sheet")[0];
  const id = sheet ? attr(sheet.attrs, "r:id") : undefined;
  if (id !== undefined) {
    for (const rel of elements(entries.get("xl/_rels/workbook.xml.rels") ?? "", "Relationship")) {
      if (attr(rel.attrs, "Id") !== id) continue;
      const target = attr(rel.attrs, "Target");
      if (target !== undefined) return "xl/" + target.replace(/^\/?xl\//, "");
    }
  }
  return [...entries.keys()].filter((n) => n.startsWith("xl/worksheets/sheet")).sort()[0];
}

function isDateFormat(id: number, custom: Map<number, string>): boolean {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  const code = custom.get(id);
  if (code === undefined) return false;
  return /[dDyY]/.test(decodeXmlEntities(code).replace(/\[[^\]]*\]/g, "").replace(/"[^"]*"/g, ""));
}

function dateStyles(styles: string): boolean[] {
  const custom = new Map<number, string>();
  for (const fmt of elements(styles, "numFmt")) {
    const idAt = fmt.attrs.search(/(?:^|\s)numFmtId\s*=/);
    const codeAt = fmt.attrs.search(/(?:^|\s)formatCode\s*=/);
    if (idAt < 0 || codeAt < 0 || idAt > codeAt) continue;
    custom.set(Number(attr(fmt.attrs, "numFmtId")), attr(fmt.attrs, "formatCode") ?? "");
  }
  const cellXfs = elements(styles, "cellXfs")[0];
  if (!cellXfs) return [];
  return elements(cellXfs.body, "xf").map((xf) => isDateFormat(Number(attr(xf.attrs, "numFmtId") ?? "0"), custom));
}

const V_ELEMENT = /<v(?:\s[^>]*)?>([^<]*)<\/v>/;
const REFERENCE = /^([A-Z]+)[0-9]+$/;
const NUMBER = /^[0-9]+(?:\.[0-9]+)?$/;

export async function readXlsxRows(bytes: Uint8Array, limits: Readonly<ZipLimits> = zipLimits): Promise<string[][]> {
  const entries = await readZipEntries(bytes, kept, limits);
  const sheetName = firstSheetName(entries);
  const sheet = sheetName === undefined ? undefined : entries.get(sheetName);
  if (sheet === undefined) throw new Error(NO_SHEET);

  const strings = elements(entries.get("xl/sharedStrings.xml") ?? "", "si")
    .filter((si) => si.attrs === "")
    .map((si) => sharedStringText(si.body));
  const dates = dateStyles(entries.get("xl/styles.xml") ?? "");

  const rows: string[][] = [];
  let cells = 0;
  for (const rowElement of elements(sheet, "row")) {
    const row: string[] = [];
    let last = -1;
    for (const c of elements(rowElement.body, "c")) {
      const ref = attr(c.attrs, "r");
      const type = attr(c.attrs, "t");
      const style = Number(attr(c.attrs, "s") ?? "0");
      const value = V_ELEMENT.exec(c.body)?.[1];
      let text: string;
      if (type === "s") text = strings[Number(value)] ?? "";
      else if (type === "inlineStr") text = sharedStringText(c.body);
      else if (type === "b") text = value === "1" ? "TRUE" : "FALSE";
      else if (value === undefined) text = "";
      else {
        text = decodeXmlEntities(value);
        if (type !== "str" && dates[style] === true && NUMBER.test(value)) text = serialDate(Number(value)) ?? text;
      }
      const m = ref === undefined ? null : REFERENCE.exec(ref);
      if (m && m[1].length > 3) throw new Error(BAD_CELL_REFERENCE);
      const position = m ? columnIndex(m[1]) : last + 1;
      if (position >= MAX_COLUMNS) throw new Error(BAD_CELL_REFERENCE);
      if (position >= row.length) {
        cells += position + 1 - row.length;
        if (cells > MAX_CELLS) throw new Error(TOO_MANY_CELLS);
        while (row.length <= position) row.push("");
      }
      row[position] = text.trim();
      last = position;
    }
    if (row.some((cell) => cell !== "")) rows.push(row);
  }
  return rows;
}
