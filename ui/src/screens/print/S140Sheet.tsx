import type { S140WeekView } from "../../domain/print/s140Week";
import { cx } from "../../kit/cx";
import { S140Week } from "./S140Week";

export interface S140SheetProps {
  congregation: string;
  title: string;
  weeks: { weekOf: string; view: S140WeekView }[];
  /** A page break follows every sheet but the last. */
  breakAfter: boolean;
}

export function S140Sheet({ congregation, title, weeks, breakAfter }: S140SheetProps) {
  return (
    <article
      className={cx(
        "s140-sheet mx-auto mb-8 w-[210mm] min-h-[297mm] bg-white px-[13mm] pt-[10mm] pb-[8mm] text-black shadow-pop",
        "[-webkit-print-color-adjust:exact] [print-color-adjust:exact]",
        "print:mb-0 print:w-auto print:min-h-0 print:p-0 print:shadow-none",
        breakAfter && "print-break",
      )}
      style={{ fontFamily: '"Carlito Print", Calibri, Carlito, "Segoe UI", Arial, sans-serif' }}
    >
      <header className="mb-[5mm] flex items-baseline justify-between gap-[4mm] border-b-[1.5pt] border-black pb-[1.5mm]">
        <span className="shrink-0 text-[10pt] font-bold whitespace-nowrap uppercase">{congregation}</span>
        <span className="text-right text-[18pt] font-bold">{title}</span>
      </header>
      {weeks.map(({ weekOf, view }) => (
        <S140Week key={weekOf} view={view} />
      ))}
    </article>
  );
}
