// From the bytes of a chosen file to the sheet that the mapping step shows.

import { detectHeaderRow, type ImportMapping } from "./headers";
import { decodeText, parseCsv } from "./parseCsv";
import { readXlsxRows } from "./xlsx";

export interface ImportSheet {
  name: string;
  rows: string[][];
  headerRow: number;
  mapping: ImportMapping;
}

export const OLD_EXCEL = "Ancien format Excel (.xls) : enregistrez-le en .xlsx ou en CSV, puis recommencez.";
export const NO_PEOPLE_LIST = "Ce fichier ne contient pas de liste de personnes.";

export async function readImportFile(name: string, bytes: Uint8Array): Promise<ImportSheet> {
  let rows: string[][];
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) rows = await readXlsxRows(bytes);
  else if (name.toLowerCase().endsWith(".xls")) throw new Error(OLD_EXCEL);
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
