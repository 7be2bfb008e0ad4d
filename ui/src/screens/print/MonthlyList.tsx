import { useRef } from "react";
import type { Week } from "../../data/schema";
import { monthLabel } from "../../domain/dates";
import { shortWeekdays, type PrintMonth } from "../../domain/print/month";
import type { NameOf } from "../../domain/print/s140Week";
import type { Settings } from "../../domain/vocabulary";
import { mmToPx } from "../../domain/print/s140Fit";
import { FitWidth } from "./FitWidth";
import { listFitSteps, type ListFitStep } from "./listFit";
import { MonthlyWeek } from "./MonthlyWeek";
import { useRefit } from "./useRefit";
import { fitToSteps, overflowsSideways } from "./stepFit";

export interface MonthlyListProps {
  kind: "weekend" | "duties";
  month: PrintMonth;
  weeks: readonly string[];
  programs: Readonly<Record<string, Week>>;
  settings: Settings;
  names: (weekOf: string) => NameOf;
  /** Whether the list's faces are in: it is fitted again then. */
  measured: boolean;
}

// The list is as wide on screen as on paper (the page less its margins, plus
// the card's own padding and border on screen), so that what is measured is
// what prints. On paper it keeps that width, as the S-140 does: the printer
// then draws it at its size rather than scaling a narrower layout up to the page.
const PAPER_MM = 190;
const PADDING_PX = 32;
const BORDER_PX = 1;
const LIST_WIDTH_PX = mmToPx(PAPER_MM) + 2 * (PADDING_PX + BORDER_PX);

function apply(list: HTMLElement, step: ListFitStep) {
  list.style.setProperty("--list-type", String(step.type));
  list.style.setProperty("--list-columns", String(step.columns));
}

// A label or a word of a name wider than its column would run over the next one, or off the page.
const fits = (list: HTMLElement) => Array.from(list.querySelectorAll<HTMLElement>("[data-list-row]")).every((row) => !overflowsSideways(row));

export function MonthlyList({ kind, month, weeks, programs, settings, names, measured }: MonthlyListProps) {
  const auxClass = settings.auxClass === true;
  const list = useRef<HTMLDivElement>(null);
  const steps = listFitSteps(kind === "weekend" ? 2 : 3);
  useRefit(list, (el) => {
    el.dataset.listFit = String(fitToSteps(el, steps, apply, fits));
  });
  const weekday = Number.isInteger(settings.weekendDay) ? (shortWeekdays[settings.weekendDay] ?? "") : "";
  return (
    <div className="px-10 pb-10 print:p-0">
      <FitWidth width={LIST_WIDTH_PX}>
        <div
          ref={list}
          className="mx-auto rounded-xl border border-[#e5e4df] bg-white p-8 text-black shadow-card print:!w-[190mm] print:rounded-none print:border-0 print:p-0 print:shadow-none"
          style={{ width: LIST_WIDTH_PX }}
          data-monthly-list={kind}
          data-measured={measured ? "" : undefined}
          data-printed
        >
          <header className="mb-5 flex items-end justify-between gap-6 border-b-2 border-[#1b1d22] pb-3">
            <div>
              <div className="text-[11px] font-semibold tracking-[0.12em] text-[#575A5D] uppercase">{settings.name}</div>
              <div className="font-display text-[22px] font-semibold">
                {kind === "weekend" ? "Réunion publique" : "Services"} — {monthLabel(month.year, month.month)}
              </div>
            </div>
            {kind === "weekend" && (
              <div className="num text-[13px] whitespace-nowrap text-[#575A5D]">
                {weekday} · {settings.weekendTime}
              </div>
            )}
          </header>
          {weeks.map((weekOf) => (
            <MonthlyWeek
              key={weekOf}
              kind={kind}
              weekOf={weekOf}
              week={Object.hasOwn(programs, weekOf) ? programs[weekOf] : undefined}
              auxClass={auxClass}
              nameOf={names(weekOf)}
            />
          ))}
        </div>
      </FitWidth>
    </div>
  );
}
