// One file being imported, as the import's worker holds it: the sheet's rows
// stay here; the page gets what it draws (the columns, the counts and the
// first actions of the plan) and the records to write.

import type { Person } from "../../data/schema";
import type { ImportMapping } from "./headers";
import { PREVIEW_LIMIT } from "./importLimits";
import { planImport, type ImportAction, type ImportActionKind } from "./planImport";
import { readChosenFile, type ChosenFile, type ImportSheet } from "./readImportFile";
import { readImportRows } from "./readImportRows";

/** The sheet as the mapping step shows it. */
export interface SheetView {
  name: string;
  /** The header row's cells. */
  header: string[];
  /** Per column, its first non-empty value among the data rows. */
  samples: string[];
  mapping: ImportMapping;
  dataRows: number;
  notices: string[];
}

export interface PlanView {
  counts: Record<ImportActionKind, number>;
  /** Actions with warnings. */
  toCheck: number;
  /** The first actions to show, rows to check first. */
  preview: ImportAction[];
  /** The creates and updates, in file order: what the import writes. */
  writes: ImportAction[];
}

const order = { check: 0, create: 1, update: 2, same: 3 } as const;
// Rows to check first, so that no warning lies beyond the first lines.
const rank = (a: ImportAction) => (a.warnings.length > 0 ? 0 : 4) + order[a.action];

export function sheetView(sheet: ImportSheet): SheetView {
  const header = sheet.rows[sheet.headerRow] ?? [];
  const data = sheet.rows.slice(sheet.headerRow + 1);
  const samples = header.map((_, column) => data.find((row) => (row[column] ?? "") !== "")?.[column] ?? "");
  return { name: sheet.name, header, samples, mapping: sheet.mapping, dataRows: data.length, notices: sheet.notices };
}

export function planView(actions: readonly ImportAction[]): PlanView {
  const counts = { create: 0, update: 0, same: 0, check: 0 };
  let toCheck = 0;
  for (const a of actions) {
    counts[a.action]++;
    if (a.warnings.length > 0) toCheck++;
  }
  const preview = [...actions].sort((a, b) => rank(a) - rank(b)).slice(0, PREVIEW_LIMIT);
  const writes = actions.filter((a) => a.action === "create" || a.action === "update");
  return { counts, toCheck, preview, writes };
}

const newFamilySuffix = () => crypto.randomUUID().slice(0, 8);

export class ImportSession {
  private sheet: ImportSheet | undefined;

  async read(file: ChosenFile): Promise<SheetView> {
    this.sheet = undefined;
    this.sheet = await readChosenFile(file);
    return sheetView(this.sheet);
  }

  plan(mapping: ImportMapping, people: readonly Person[]): PlanView {
    const sheet = this.sheet;
    if (!sheet) return planView([]);
    const rows = readImportRows(sheet.rows, sheet.headerRow, mapping);
    return planView(planImport(people, rows, newFamilySuffix).actions);
  }
}
