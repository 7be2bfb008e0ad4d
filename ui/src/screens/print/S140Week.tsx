import type { S140WeekView } from "../../domain/print/s140Week";
import { cx } from "../../kit/cx";
import { S140Band } from "./S140Band";
import { S140Row, s140Grey } from "./S140Row";

export function S140Week({ view }: { view: S140WeekView }) {
  if (view.notice !== undefined) {
    return (
      <section className="mb-[6mm] break-inside-avoid" data-s140-week>
        <div className="text-[10pt] font-bold">{view.heading}</div>
        <div className={cx("mt-[2mm] border-y border-[#d0d0d0] py-[3mm] text-center text-[9pt] italic", s140Grey)}>{view.notice}</div>
      </section>
    );
  }
  return (
    <section className="mb-[6mm] break-inside-avoid text-[9pt] leading-[1.25]" data-s140-week>
      <div className="flex items-baseline justify-between gap-[3mm]">
        <span className="text-[10pt] font-bold">{view.heading}</span>
        <span className="whitespace-nowrap">
          <span className={cx("text-[8pt]", s140Grey)}>{view.chairmanLabel}</span> <span className="font-bold">{view.chairman}</span>
        </span>
      </div>
      {view.lines.map((line, i) =>
        line.type === "band" ? <S140Band key={i} band={line} /> : <S140Row key={i} row={line} />,
      )}
    </section>
  );
}
