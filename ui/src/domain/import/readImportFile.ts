// From the bytes of a chosen file to the sheet that the mapping step shows.

import { detectHeaderRow, type ImportMapping } from "./headers";
import { decodeText, parseCsv } from "./parseCsv";
import { readXlsxOffPage } from "./readXlsxOffPage";

export interface ImportSheet {
  name: string;
  rows: string[][];
  headerRow: number;
  mapping: ImportMapping;
}

export const OLD_EXCEL = "Ancien format Excel (.xls) : enregistrez-le en .xlsx ou en CSV, puis recommencez.";
export const NO_PEOPLE_LIST = "Ce fichier ne contient pas de liste de personnes.";
export const NOT_A_LIST =
  "Ce fichier n’est ni un classeur Excel ni un fichier texte (image, PDF…) : choisissez un fichier CSV ou .xlsx.";

const startsWith = (bytes: Uint8Array, magic: number[]) => magic.every((b, i) => bytes[i] === b);
const oldExcelMagic = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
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

export async function readImportFile(name: string, bytes: Uint8Array): Promise<ImportSheet> {
  let rows: string[][];
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) rows = await readXlsxOffPage(bytes);
  else if (name.toLowerCase().endsWith(".xls") || startsWith(bytes, oldExcelMagic)) throw new Error(OLD_EXCEL);
  else if (isBinaryFile(bytes)) throw new Error(NOT_A_LIST);
  else rows = parseCsv(decodeText(bytes));
  if (rows.length < 2) throw new Error(NO_PEOPLE_LIST);
  const detected = detectHeaderRow(rows);
  if (detected.headerRow < 0) return { name, rows, headerRow: 0, mapping: rows[0].map(() => null) };
  return { name, rows, ...detected };
}

/** The mapping after the user chose a field (or none) for one column: a field keeps one column. */
export function remap(mapping: ImportMapping, column: number, field: ImportMapping[number]): ImportMapping {
  return mapping.map((f, i) => (i === column ? field : field !== null && f === field ? null : f));
}
