import type { S140Row as Row } from "../../domain/print/s140Week";
import { cx } from "../../kit/cx";

export const s140Grey = "text-[#575A5D]";

export function s140Columns(withAux: boolean): string {
  return withAux ? "grid-cols-[11mm_minmax(0,1fr)_auto_38mm_38mm]" : "grid-cols-[11mm_minmax(0,1fr)_auto_48mm]";
}

export function S140Row({ row }: { row: Row }) {
  return (
    <div className={cx("grid items-baseline gap-x-[1.5mm] py-[0.45mm]", s140Columns(row.withAux))} data-s140-row>
      <span className={cx("num text-[8pt]", s140Grey)}>{row.time}</span>
      <span className="min-w-0">
        <span className={s140Grey}>• </span>
        {row.title}
        {row.note !== undefined && <span className={s140Grey}> {row.note}</span>}
      </span>
      <span className={cx("text-right text-[8pt] whitespace-nowrap", s140Grey)}>{row.label}</span>
      {row.withAux && <span className="font-bold">{row.auxName}</span>}
      <span className="font-bold">{row.name}</span>
    </div>
  );
}
