import type { Week } from "../../data/schema";
import { monthLabel } from "../../domain/dates";
import { shortWeekdays, type PrintMonth } from "../../domain/print/month";
import type { NameOf } from "../../domain/print/s140Week";
import type { Settings } from "../../domain/vocabulary";
import { MonthlyWeek } from "./MonthlyWeek";

export interface MonthlyListProps {
  kind: "weekend" | "duties";
  month: PrintMonth;
  weeks: readonly string[];
  programs: Readonly<Record<string, Week>>;
  settings: Settings;
  names: (weekOf: string) => NameOf;
}

export function MonthlyList({ kind, month, weeks, programs, settings, names }: MonthlyListProps) {
  const auxClass = settings.auxClass === true;
  const weekday = Number.isInteger(settings.weekendDay) ? (shortWeekdays[settings.weekendDay] ?? "") : "";
  return (
    <div className="px-10 pb-10 print:p-0">
      <div
        className="mx-auto max-w-[820px] rounded-xl border border-[#e5e4df] bg-white p-8 text-black shadow-card print:max-w-none print:rounded-none print:border-0 print:p-0 print:shadow-none"
        data-monthly-list={kind}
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
    </div>
  );
}
