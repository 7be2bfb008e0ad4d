import { useRef } from "react";
import { S140_ROOM_MM, mmToPx, s140FitSteps, type S140FitStep } from "../../domain/print/s140Fit";
import type { S140WeekView } from "../../domain/print/s140Week";
import { cx } from "../../kit/cx";
import { s140Pt, s140Space } from "./S140Row";
import { S140Week } from "./S140Week";
import { useRefit } from "./useRefit";
import { fitToSteps, overflowsSideways } from "./stepFit";

export interface S140SheetProps {
  congregation: string;
  title: string;
  weeks: { weekOf: string; view: S140WeekView }[];
  /** A page break follows every sheet but the last. */
  breakAfter: boolean;
  /** Whether its faces are in: only then is a sheet that does not fit given up. */
  measured: boolean;
  /** Called when the sheet's weeks do not fit its page even at the smallest type, once measured. */
  onOverflow?: () => void;
}

function apply(content: HTMLElement, step: S140FitStep) {
  content.style.setProperty("--s140-space", String(step.space));
  content.style.setProperty("--s140-leading", String(step.leading));
  content.style.setProperty("--s140-type", String(step.type));
  content.style.setProperty("--s140-names", String(step.names));
}

// Layout sizes, which the screen's scaling to the window's width leaves alone.
function fits(content: HTMLElement): boolean {
  if (content.offsetHeight > mmToPx(S140_ROOM_MM)) return false;
  if (overflowsSideways(content)) return false;
  // A word of a name wider than its column would run over the next one.
  return Array.from(content.querySelectorAll<HTMLElement>("[data-s140-names]")).every((cell) => !overflowsSideways(cell));
}

/** Draws the sheet at the first step whose content fits the page, else at the last one; gives the step or -1. */
function fit(content: HTMLElement): number {
  const step = fitToSteps(content, s140FitSteps, apply, fits);
  content.dataset.s140Fit = String(step);
  return step;
}

// A name of more than a line at the form's size is set smaller: two lines at most for a real one.
const congregationPt = (name: string) => (name.length > 70 ? 8.5 : 10);

/**
 * One A4 sheet. Its content is as wide on screen as on paper, so that what is
 * measured here is what prints: the sheet is fitted to its page before it is
 * drawn, and again when a font arrives or the content changes; its weeks are
 * split only when, its faces in, they fit no page.
 */
export function S140Sheet({ congregation, title, weeks, breakAfter, measured, onOverflow }: S140SheetProps) {
  const content = useRef<HTMLDivElement>(null);
  // Measured with the faces drawn while the print faces load, a sheet would
  // be split for widths it does not print at.
  useRefit(content, (el) => {
    if (fit(el) < 0 && measured) onOverflow?.();
  });
  return (
    <article
      className={cx(
        "s140-sheet mx-auto mb-8 min-h-[297mm] w-[210mm] bg-white px-[13mm] py-[11mm] text-black shadow-pop",
        "[-webkit-print-color-adjust:exact] [print-color-adjust:exact]",
        // The page's own margins take 10 mm: the content keeps its width.
        "print:mb-0 print:min-h-0 print:w-[190mm] print:px-[3mm] print:py-0 print:shadow-none",
        breakAfter && "print-break",
      )}
      style={{ fontFamily: '"Carlito Print", Calibri, Carlito, "Segoe UI", Arial, sans-serif' }}
      data-s140-weeks={weeks.length}
    >
      <div ref={content} className="flow-root">
        {/* The name and the title share a line when they fit; a longer name takes
            the header's width and its lines, the title under it: both stay whole. */}
        <header
          className="flex flex-wrap items-baseline justify-between gap-x-[4mm] border-b-[1.5pt] border-black"
          style={{ marginBottom: s140Space(5), paddingBottom: s140Space(1.5) }}
        >
          <span data-s140-congregation className="min-w-0 font-bold break-words uppercase" style={{ fontSize: s140Pt(congregationPt(congregation)) }}>
            {congregation}
          </span>
          <span data-s140-title className="ml-auto text-right font-bold" style={{ fontSize: s140Pt(18) }}>
            {title}
          </span>
        </header>
        {weeks.map(({ weekOf, view }) => (
          <S140Week key={weekOf} view={view} />
        ))}
      </div>
    </article>
  );
}
