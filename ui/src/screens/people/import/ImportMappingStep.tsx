import { FileSpreadsheet } from "lucide-react";
import { Badge } from "../../../kit/Badge";
import { detectSourceFormat, sourceFormatLabels, type ImportField } from "../../../domain/import/headers";
import type { ImportAction, ImportPlan } from "../../../domain/import/planImport";
import type { ImportSheet } from "../../../domain/import/readImportFile";
import { ImportColumnRow } from "./ImportColumnRow";
import { ImportPreviewRow } from "./ImportPreviewRow";
import { counted } from "../../../domain/plural";

const PREVIEW_LIMIT = 200;
const order = { check: 0, create: 1, update: 2, same: 3 } as const;
// Rows to check first, so that no warning lies beyond the first lines.
const rank = (a: ImportAction) => (a.warnings.length > 0 ? 0 : 4) + order[a.action];

export interface ImportMappingStepProps {
  sheet: ImportSheet;
  plan: ImportPlan;
  hasNameColumn: boolean;
  onMap: (column: number, field: ImportField | null) => void;
}

/** The mapping of the file's columns and the preview of what the import does. */
export function ImportMappingStep({ sheet, plan, hasNameColumn, onMap }: ImportMappingStepProps) {
  const header = sheet.rows[sheet.headerRow] ?? [];
  const data = sheet.rows.slice(sheet.headerRow + 1);
  const counts = { create: 0, update: 0, same: 0, check: 0 };
  let toCheck = 0;
  for (const a of plan.actions) {
    counts[a.action]++;
    if (a.warnings.length > 0) toCheck++;
  }
  const preview = [...plan.actions].sort((a, b) => rank(a) - rank(b)).slice(0, PREVIEW_LIMIT);

  return (
    <div className="space-y-4 p-5">
      <div className="flex items-center gap-2 text-[13px]">
        <FileSpreadsheet size={16} aria-hidden="true" className="text-muted" />
        <b className="truncate">{sheet.name}</b>
        <span className="text-muted" data-import-summary>
          {`· ${counted(data.length, "ligne")} · format ${sourceFormatLabels[detectSourceFormat(sheet.name, header)]}`}
        </span>
      </div>

      <div>
        <h3 className="mb-1.5 text-[13px] font-semibold">Colonnes</h3>
        <div className="scroll-thin max-h-56 overflow-y-auto rounded-lg border border-line">
          {header.map((title, column) => (
            <ImportColumnRow
              key={column}
              column={column}
              title={title}
              sample={data.find((row) => (row[column] ?? "") !== "")?.[column] ?? ""}
              field={sheet.mapping[column] ?? null}
              onChange={(field) => onMap(column, field)}
            />
          ))}
        </div>
        {!hasNameColumn && <p className="mt-2 text-[12.5px] text-danger">Indiquez au moins la colonne du nom.</p>}
      </div>

      <div className="flex flex-wrap gap-1.5">
        <span data-import-count="create"><Badge tone="accent">{counted(counts.create, "nouvelle")}</Badge></span>
        <span data-import-count="update"><Badge tone="ok">{`${counted(counts.update, "mise")} à jour`}</Badge></span>
        <span data-import-count="same"><Badge tone="neutral">{counted(counts.same, "inchangée")}</Badge></span>
        {toCheck > 0 && <span data-import-count="check"><Badge tone="warn">{`${toCheck} à vérifier`}</Badge></span>}
      </div>

      <div className="scroll-thin max-h-64 overflow-y-auto rounded-lg border border-line" data-import-preview>
        {preview.map((action, i) => (
          <ImportPreviewRow key={i} action={action} />
        ))}
      </div>
    </div>
  );
}
