import type { S140WeekView } from "../../domain/print/s140Week";
import { cx } from "../../kit/cx";
import { S140Band } from "./S140Band";
import { S140Row, s140Grey, s140Pt, s140Space } from "./S140Row";
import { WholeWords } from "./WholeWords";

export function S140Week({ view }: { view: S140WeekView }) {
  const heading = { fontSize: s140Pt(10) };
  if (view.notice !== undefined) {
    return (
      <section className="break-inside-avoid" style={{ marginBottom: s140Space(6) }} data-s140-week>
        <div className="font-bold" style={heading}>
          {view.heading}
        </div>
        <div
          className={cx("border-y border-[#d0d0d0] text-center italic", s140Grey)}
          style={{ marginTop: s140Space(2), paddingBlock: s140Space(3), fontSize: s140Pt(9) }}
        >
          {view.notice}
        </div>
      </section>
    );
  }
  return (
    <section
      className="break-inside-avoid"
      style={{ marginBottom: s140Space(6), fontSize: s140Pt(9), lineHeight: "var(--s140-leading, 1.25)" }}
      data-s140-week
    >
      <div className="flex items-baseline justify-between gap-[3mm]">
        <span className="font-bold" style={heading}>
          {view.heading}
        </span>
        <span className="text-right">
          <span className={cx("whitespace-nowrap", s140Grey)} style={{ fontSize: s140Pt(8) }}>
            {view.chairmanLabel}
          </span>{" "}
          <span className="font-bold">
            <WholeWords text={view.chairman} />
          </span>
        </span>
      </div>
      {view.lines.map((line, i) =>
        line.type === "band" ? <S140Band key={i} band={line} /> : <S140Row key={i} row={line} />,
      )}
    </section>
  );
}
