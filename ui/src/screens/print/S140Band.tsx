import type { S140Band as Band } from "../../domain/print/s140Week";
import type { Section } from "../../domain/vocabulary";
import { cx } from "../../kit/cx";
import { s140Columns, s140Grey, s140Pt, s140Space } from "./S140Row";

// The printed form's own colours, the same in both themes.
const bandColours: Record<Section, string> = {
  treasures: "bg-[#3C7F8B]",
  apply: "bg-[#976D00]",
  living: "bg-[#BF2F13]",
};

export function S140Band({ band }: { band: Band }) {
  const small = { fontSize: s140Pt(8) };
  return (
    <div
      className="grid items-center gap-x-[1.5mm]"
      style={{ ...s140Columns(band.withAux), marginTop: s140Space(1) }}
      data-s140-band={band.section}
    >
      <div
        className={cx("col-span-3 px-[1.5mm] font-bold text-white uppercase", bandColours[band.section])}
        style={{ paddingBlock: s140Space(0.6), fontSize: s140Pt(9) }}
      >
        {band.text}
      </div>
      {band.withAux && (
        <div className={cx("font-bold", s140Grey)} style={small}>
          {band.auxRoom}
        </div>
      )}
      <div className={cx("font-bold", s140Grey)} style={small}>
        {band.withAux ? band.mainHall : ""}
      </div>
    </div>
  );
}
