// One file being imported, as the import's worker holds it: the sheet's rows
// stay here; the page gets what it draws (the columns, the counts and the
// first actions of the plan) and the records to write.

import type { Person } from "../../data/schema";
import type { ImportMapping } from "./headers";
import { PREVIEW_LIMIT } from "./importLimits";
import { planImport, type ImportAction, type ImportActionKind } from "./planImport";
import { readChosenFile, type ChosenFile, type ChosenState, type ImportSheet } from "./readImportFile";
import { readImportRows } from "./readImportRows";
import { readPaste, type PasteView } from "./pastedLines";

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
  /** Creates and updates: what the import writes, kept in the worker and fetched a slice at a time. */
  writes: number;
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

export function planView(actions: readonly ImportAction[]): PlanView & { all: ImportAction[] } {
  const counts = { create: 0, update: 0, same: 0, check: 0 };
  let toCheck = 0;
  for (const a of actions) {
    counts[a.action]++;
    if (a.warnings.length > 0) toCheck++;
  }
  const preview = [...actions].sort((a, b) => rank(a) - rank(b)).slice(0, PREVIEW_LIMIT);
  const all = actions.filter((a) => a.action === "create" || a.action === "update");
  return { counts, toCheck, preview, writes: all.length, all };
}

const newFamilySuffix = () => crypto.randomUUID().slice(0, 8);

export class ImportSession {
  private sheet: ImportSheet | undefined;
  private writes: ImportAction[] = [];

  async read(file: ChosenFile, chosen?: ChosenState): Promise<SheetView> {
    this.sheet = undefined;
    this.writes = [];
    this.sheet = await readChosenFile(file, chosen);
    return sheetView(this.sheet);
  }

  plan(mapping: ImportMapping, people: readonly Person[]): PlanView {
    const sheet = this.sheet;
    const rows = sheet ? readImportRows(sheet.rows, sheet.headerRow, mapping) : [];
    const { all, ...view } = planView(planImport(people, rows, newFamilySuffix).actions);
    this.writes = all;
    return view;
  }

  /** A pasted text read as new people: its writes replace the last plan's. */
  paste(text: string): PasteView {
    this.sheet = undefined;
    const { view, writes } = readPaste(text);
    this.writes = writes;
    return view;
  }

  /** Writes of the last plan made (or text pasted), from `from` on. */
  takeWrites(from: number, count: number): ImportAction[] {
    return this.writes.slice(from, from + count);
  }
}
