import type { CSSProperties } from "react";
import type { S140Row as Row } from "../../domain/print/s140Week";
import { cx } from "../../kit/cx";
import { WholeWords } from "./WholeWords";

export const s140Grey = "text-[#575A5D]";

/** A type size that follows the sheet's fit. */
export const s140Pt = (pt: number) => `calc(${pt}pt * var(--s140-type, 1))`;
/** A vertical space that follows the sheet's fit. */
export const s140Space = (mm: number) => `calc(${mm}mm * var(--s140-space, 1))`;

/** The columns of a row: time, title, label, then the names (auxiliary class first), whose width follows the fit. */
export function s140Columns(withAux: boolean): CSSProperties {
  const names = (mm: number) => `calc(${mm}mm * var(--s140-names, 1))`;
  return {
    gridTemplateColumns: withAux ? `11mm minmax(0,1fr) auto ${names(38)} ${names(38)}` : `11mm minmax(0,1fr) auto ${names(48)}`,
  };
}

export function S140Row({ row }: { row: Row }) {
  const small = { fontSize: s140Pt(8) };
  return (
    <div
      className="grid items-baseline gap-x-[1.5mm]"
      style={{ ...s140Columns(row.withAux), paddingBlock: s140Space(0.45) }}
      data-s140-row
    >
      <span className={cx("num", s140Grey)} style={small}>
        {row.time}
      </span>
      <span className="min-w-0">
        <span className={s140Grey}>• </span>
        {row.title}
        {row.note !== undefined && <span className={s140Grey}> {row.note}</span>}
      </span>
      <span className={cx("text-right whitespace-nowrap", s140Grey)} style={small}>
        {row.label}
      </span>
      {row.withAux && (
        <span className="min-w-0 font-bold" data-s140-names>
          <WholeWords text={row.auxName} />
        </span>
      )}
      <span className="min-w-0 font-bold" data-s140-names>
        <WholeWords text={row.name} />
      </span>
    </div>
  );
}
