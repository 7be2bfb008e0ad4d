// From a chosen file to the sheet that the mapping step shows. Runs in the
// import's worker: a large or wide file is read, bounded and split there.

import { detectHeaderRow, type ImportMapping } from "./headers";
import {
  cutValuesText, FILE_CHANGED, FILE_GONE, MAX_COLUMNS, MAX_FILE_BYTES, MAX_ROWS, MAX_VALUE_CHARS, PROTECTED_EXCEL, tooLargeText,
  runOnQuoteText, tooManyColumnsText, tooManyRowsText, unclosedQuoteText,
} from "./importLimits";
import { isEncryptedPackage, OLE_MAGIC } from "./ole";
import { decodeText, parseCsvBounded, type RunOnQuote, type UnclosedQuote } from "./parseCsv";
import { readXlsxRows } from "./xlsx";

export interface ImportSheet {
  name: string;
  rows: string[][];
  headerRow: number;
  mapping: ImportMapping;
  /** What the bounds left out, said to the user. */
  notices: string[];
}

export const OLD_EXCEL = "Ancien format Excel (.xls) : enregistrez-le en .xlsx ou en CSV, puis recommencez.";
export const NO_PEOPLE_LIST = "Ce fichier ne contient pas de liste de personnes.";
export const NOT_A_LIST =
  "Ce fichier n’est ni un classeur Excel ni un fichier texte (image, PDF…) : choisissez un fichier CSV ou .xlsx.";

const startsWith = (bytes: Uint8Array, magic: number[]) => magic.every((b, i) => bytes[i] === b);
// Formats that are surely no list of people: PNG, PDF, JPEG, GIF, gzip, 7z, RAR.
const binaryMagics = [
  [0x89, 0x50, 0x4e, 0x47], [0x25, 0x50, 0x44, 0x46, 0x2d], [0xff, 0xd8, 0xff], [0x47, 0x49, 0x46, 0x38],
  [0x1f, 0x8b], [0x37, 0x7a, 0xbc, 0xaf], [0x52, 0x61, 0x72, 0x21],
];

/** Neither a workbook nor text: a known binary signature, or a NUL byte in a file without a UTF-16 mark. */
export function isBinaryFile(bytes: Uint8Array): boolean {
  if (binaryMagics.some((m) => startsWith(bytes, m))) return true;
  if ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff)) return false;
  return bytes.subarray(0, 8192).includes(0);
}

// Header rows are looked for among the first six rows: so many more are kept.
export const HEADER_SEARCH = 6;

export interface ReadRows {
  rows: string[][];
  total: number;
  widths: number[];
  /** Lines (from 1) of the kept rows whose values were cut. */
  cut: number[];
  /** Where each kept row ends in the text (a text list only). */
  ends?: number[];
  unclosed: UnclosedQuote[];
  runOn: RunOnQuote[];
}

/** A text list read under the bounds of a people list, with room for the rows above its header. */
export function readTextRows(text: string): ReadRows {
  const csv = parseCsvBounded(text, { maxRows: MAX_ROWS + HEADER_SEARCH, maxColumns: MAX_COLUMNS, maxCell: MAX_VALUE_CHARS, rereadUnclosed: true });
  return { rows: csv.rows, total: csv.totalRows, widths: csv.widths, cut: csv.cut, ends: csv.ends, unclosed: csv.unclosed, runOn: csv.runOn };
}

/** What the reading changed in the values: stray quotes and cut values. */
export function valueNotices(read: ReadRows): string[] {
  const quotes = [
    ...read.unclosed.map((quote) => ({ line: quote.line, text: unclosedQuoteText(quote.line, quote.lines) })),
    ...read.runOn.map((quote) => ({ line: quote.line, text: runOnQuoteText(quote.line, quote.lines, quote.long) })),
  ].sort((a, b) => a.line - b.line);
  return [...quotes.map((quote) => quote.text), ...(read.cut.length > 0 ? [cutValuesText(read.cut)] : [])];
}

/** A workbook's kept rows with each value held to the bound; the rows cut, counted from 1. */
function boundValues(rows: string[][]): { rows: string[][]; cut: number[] } {
  const cut: number[] = [];
  const bounded = rows.map((row, i) => {
    if (!row.some((cell) => cell.length > MAX_VALUE_CHARS)) return row;
    cut.push(i + 1);
    return row.map((cell) => (cell.length > MAX_VALUE_CHARS ? cell.slice(0, MAX_VALUE_CHARS).trim() : cell));
  });
  return { rows: bounded, cut };
}

/** The rows of a file, bounded, with the cell count of each kept row before the cut. */
async function readRows(name: string, bytes: Uint8Array): Promise<ReadRows> {
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) {
    const all = await readXlsxRows(bytes);
    const rows = all.slice(0, MAX_ROWS + HEADER_SEARCH);
    const bounded = boundValues(rows.map((r) => r.slice(0, MAX_COLUMNS)));
    return { rows: bounded.rows, total: all.length, widths: rows.map((r) => r.length), cut: bounded.cut, unclosed: [], runOn: [] };
  }
  if (startsWith(bytes, OLE_MAGIC) && isEncryptedPackage(bytes)) throw new Error(PROTECTED_EXCEL);
  if (name.toLowerCase().endsWith(".xls") || startsWith(bytes, OLE_MAGIC)) throw new Error(OLD_EXCEL);
  if (isBinaryFile(bytes)) throw new Error(NOT_A_LIST);
  return readTextRows(decodeText(bytes));
}

export async function readImportFile(name: string, bytes: Uint8Array): Promise<ImportSheet> {
  const read = await readRows(name, bytes);
  const { rows, total, widths } = read;
  if (rows.length < 2) throw new Error(NO_PEOPLE_LIST);
  const detected = detectHeaderRow(rows);
  const headerRow = Math.max(0, detected.headerRow);
  const mapping = detected.headerRow < 0 ? rows[0].map(() => null) : detected.mapping;
  const notices: string[] = [];
  const dataRows = total - headerRow - 1;
  if (dataRows > MAX_ROWS) notices.push(tooManyRowsText(dataRows));
  if (widths[headerRow] > MAX_COLUMNS) notices.push(tooManyColumnsText(widths[headerRow]));
  notices.push(...valueNotices(read));
  return { name, rows: rows.slice(0, headerRow + 1 + MAX_ROWS), headerRow, mapping, notices };
}

/** What the reading needs of a chosen file (a File, or its stand-in in tests). */
export interface ChosenFile {
  readonly name: string;
  readonly size: number;
  readonly lastModified?: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** A file as the user chose it: what tells whether it changed before it was read. */
export interface ChosenState {
  size: number;
  lastModified: number;
}

export function chosenState(file: { size: number; lastModified: number }): ChosenState {
  return { size: file.size, lastModified: file.lastModified };
}

// The platform reads a file cut since its choice (within the second of its
// last change, which its check of the time misses) to its old size, the
// missing end as zeros: zeros from the first one to the end, after text.
function zeroPadded(bytes: Uint8Array): boolean {
  if (startsWith(bytes, [0x50, 0x4b])) return false;
  const first = bytes.indexOf(0);
  if (first <= 0) return false;
  for (let i = first; i < bytes.length; i++) if (bytes[i] !== 0) return false;
  return true;
}

/**
 * A chosen file, refused by its size before it is read; a file changed or
 * removed since it was chosen gives our own text, not the platform's. The
 * platform keeps the size that the file had when it was chosen and refuses
 * to read it once its time of change moved; a file gone has no time of change
 * any more (the platform gives the present moment, which moves). A read
 * shorter than the size chosen or padded with zeros, or a time of change that
 * moved while it was read, is a change too.
 */
export async function readChosenFile(file: ChosenFile, chosen?: ChosenState): Promise<ImportSheet> {
  if (file.size > MAX_FILE_BYTES) throw new Error(tooLargeText(file.size));
  const timeKept = () => chosen === undefined || file.lastModified === undefined || file.lastModified === chosen.lastModified;
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw new Error(chosen !== undefined && timeKept() ? FILE_CHANGED : FILE_GONE);
  }
  if (chosen !== undefined && (bytes.length !== chosen.size || !timeKept() || zeroPadded(bytes))) throw new Error(FILE_CHANGED);
  return readImportFile(file.name, bytes);
}

/** The mapping after the user chose a field (or none) for one column: a field keeps one column. */
export function remap(mapping: ImportMapping, column: number, field: ImportMapping[number]): ImportMapping {
  return mapping.map((f, i) => (i === column ? field : field !== null && f === field ? null : f));
}
