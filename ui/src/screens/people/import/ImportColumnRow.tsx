import { Select } from "../../../kit/Select";
import { importFieldLabels, importFields, type ImportField } from "../../../domain/import/headers";

export interface ImportColumnRowProps {
  column: number;
  title: string;
  sample: string;
  field: ImportField | null;
  onChange: (field: ImportField | null) => void;
}

/** One column of the file: its title, a first value and the field it fills. */
export function ImportColumnRow({ column, title, sample, field, onChange }: ImportColumnRowProps) {
  return (
    <div className="grid grid-cols-[1fr_1fr_220px] items-center gap-3 border-b border-line px-3 py-1.5 last:border-b-0">
      <div className="truncate text-[13px] font-medium">{title === "" ? `Colonne ${column + 1}` : title}</div>
      <div className="truncate text-[12.5px] text-muted">{sample}</div>
      <Select
        data-import-column={column}
        aria-label={title === "" ? `Colonne ${column + 1}` : title}
        value={field ?? ""}
        onChange={(e) => onChange(e.target.value === "" ? null : (e.target.value as ImportField))}
      >
        <option value="">Ignorer</option>
        {importFields.map((f) => (
          <option key={f} value={f}>
            {importFieldLabels[f]}
          </option>
        ))}
      </Select>
    </div>
  );
}
