import { FileSpreadsheet } from "lucide-react";
import { useEffect, useState } from "react";
import { Badge } from "../../../kit/Badge";
import { detectSourceFormat, sourceFormatLabels, type ImportField } from "../../../domain/import/headers";
import type { PlanView, SheetView } from "../../../domain/import/importSession";
import { ImportColumnRow } from "./ImportColumnRow";
import { ImportPreviewRow } from "./ImportPreviewRow";
import { counted } from "../../../domain/plural";

// Column rows drawn per task: a wide file's selects come in over a few
// frames instead of freezing the page while all are drawn.
const COLUMNS_PER_TASK = 25;

export interface ImportMappingStepProps {
  sheet: SheetView;
  plan: PlanView;
  /** The plan shown was made for an earlier mapping or list of people; a new one is on its way. */
  planning: boolean;
  hasNameColumn: boolean;
  onMap: (column: number, field: ImportField | null) => void;
}

/** The mapping of the file's columns and the preview of what the import does (its first rows; the counts cover all). */
export function ImportMappingStep({ sheet, plan, planning, hasNameColumn, onMap }: ImportMappingStepProps) {
  const { counts, toCheck } = plan;
  const [drawn, setDrawn] = useState(COLUMNS_PER_TASK);
  useEffect(() => {
    if (drawn >= sheet.header.length) return;
    const task = setTimeout(() => setDrawn((n) => n + COLUMNS_PER_TASK), 0);
    return () => clearTimeout(task);
  }, [drawn, sheet.header.length]);
  return (
    <div className="space-y-4 p-5">
      <div className="flex items-center gap-2 text-[13px]">
        <FileSpreadsheet size={16} aria-hidden="true" className="text-muted" />
        <b className="truncate">{sheet.name}</b>
        <span className="text-muted" data-import-summary>
          {`· ${counted(sheet.dataRows, "ligne")} · format ${sourceFormatLabels[detectSourceFormat(sheet.name, sheet.header)]}`}
        </span>
      </div>
      {sheet.notices.map((notice) => (
        <p key={notice} data-import-notice className="rounded-lg bg-apply-soft px-3 py-2 text-[12.5px] text-apply">
          {notice}
        </p>
      ))}
      <div>
        <h3 className="mb-1.5 text-[13px] font-semibold">Colonnes</h3>
        <div className="scroll-thin max-h-56 overflow-y-auto rounded-lg border border-line">
          {sheet.header.slice(0, drawn).map((title, column) => (
            <ImportColumnRow
              key={column}
              column={column}
              title={title}
              sample={sheet.samples[column] ?? ""}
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
      <div
        className="scroll-thin max-h-64 overflow-y-auto rounded-lg border border-line"
        data-import-preview
        aria-busy={planning}
      >
        {plan.preview.map((action, i) => (
          <ImportPreviewRow key={i} action={action} />
        ))}
      </div>
    </div>
  );
}
