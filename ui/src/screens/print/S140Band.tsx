import type { S140Band as Band } from "../../domain/print/s140Week";
import type { Section } from "../../domain/vocabulary";
import { cx } from "../../kit/cx";
import { s140Columns, s140Grey } from "./S140Row";

// The printed form's own colours, the same in both themes.
const bandColours: Record<Section, string> = {
  treasures: "bg-[#3C7F8B]",
  apply: "bg-[#976D00]",
  living: "bg-[#BF2F13]",
};

export function S140Band({ band }: { band: Band }) {
  return (
    <div className={cx("mt-[1mm] grid items-center gap-x-[1.5mm]", s140Columns(band.withAux))} data-s140-band={band.section}>
      <div className={cx("col-span-3 px-[1.5mm] py-[0.6mm] text-[9pt] font-bold text-white uppercase", bandColours[band.section])}>
        {band.text}
      </div>
      {band.withAux && <div className={cx("text-[8pt] font-bold", s140Grey)}>{band.auxRoom}</div>}
      <div className={cx("text-[8pt] font-bold", s140Grey)}>{band.withAux ? band.mainHall : ""}</div>
    </div>
  );
}
