import type { Week } from "../../data/schema";
import { weekRangeLabel } from "../../domain/dates";
import type { NameOf } from "../../domain/print/s140Week";
import { hasEvent, weekSlots } from "../../domain/slots";
import { WholeWords } from "./WholeWords";

export interface MonthlyWeekProps {
  kind: "weekend" | "duties";
  weekOf: string;
  week: Week | undefined;
  auxClass: boolean;
  nameOf: NameOf;
}

export function MonthlyWeek({ kind, weekOf, week, auxClass, nameOf }: MonthlyWeekProps) {
  const event = hasEvent(week);
  const showRows = kind === "duties" || !event;
  const talk = week?.weekend?.talkTitle;
  const study = week?.weekend?.wtTitle;
  return (
    <section className="mb-5 break-inside-avoid" data-monthly-week={weekOf}>
      <div className="text-[13px] font-bold uppercase">{weekRangeLabel(weekOf).toUpperCase()}</div>
      {kind === "weekend" && event && <div className="mt-1 text-[13px] italic">{week!.event}</div>}
      {kind === "weekend" && !event && talk && (
        <div className="mt-1 text-[13px]">
          Discours : <span className="font-bold">{talk}</span>
        </div>
      )}
      {kind === "weekend" && !event && study && (
        <div className="text-[13px]">
          Tour de Garde : <span className="text-[#575A5D]">{study}</span>
        </div>
      )}
      {showRows && (
        // The columns and the type of the rows follow the list's fit.
        <div
          className="mt-1.5 grid gap-x-6"
          style={{ gridTemplateColumns: `repeat(var(--list-columns, ${kind === "weekend" ? 2 : 3}), minmax(0, 1fr))` }}
        >
          {weekSlots(week, auxClass)
            .filter((slot) => slot.meeting === kind)
            .map((slot) => (
              // A label keeps to its line; a name too long to stand beside it goes
              // under it, whole: it breaks between its words only.
              <div
                key={slot.key}
                className="flex flex-wrap items-baseline justify-between gap-x-3 border-b border-[#e5e4df] py-1"
                style={{ fontSize: "calc(13px * var(--list-type, 1))" }}
                data-list-row
              >
                <span className="whitespace-nowrap text-[#575A5D]">{slot.label}</span>
                <span className="ml-auto text-right font-medium">
                  <WholeWords text={nameOf(slot.key)} />
                </span>
              </div>
            ))}
        </div>
      )}
    </section>
  );
}
