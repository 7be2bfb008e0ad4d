import { memo } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { addWeeks, shortWeekRangeLabel } from "../../domain/dates";
import { weekProgress } from "../../domain/progress";
import { hasEvent } from "../../domain/slots";
import { cx } from "../../kit/cx";
import type { Assignment, Person, Week } from "../../data/schema";
import { monthSpanLabel } from "./board";

export interface WeekStripProps {
  week: string;
  today: string;
  programs: Readonly<Record<string, Week>>;
  assignments: Readonly<Record<string, Assignment>>;
  people: Readonly<Record<string, Person>>;
  auxClass: boolean;
  onWeek: (week: string) => void;
}

const offsets = [-3, -2, -1, 0, 1, 2, 3, 4, 5];
// A narrow strip shows fewer weeks rather than squeezing each label onto three
// or four lines: seven below 60 rem, five below 52 rem.
const narrowHidden: Record<number, string> = {
  [-3]: "@max-[60rem]:hidden",
  [-2]: "@max-[52rem]:hidden",
  4: "@max-[52rem]:hidden",
  5: "@max-[60rem]:hidden",
};

// A range over two months may go on two lines, broken only after its dash:
// a narrow tile then shows "30 nov. –" over "6 déc." instead of cutting it.
function tileRange(week: string): string {
  return shortWeekRangeLabel(week)
    .split(" – ")
    .map((part) => part.replace(/ /g, "\u00a0"))
    .join("\u00a0– ");
}

// Drawn again only when its own inputs change, not when a dialog opens.
export const WeekStrip = memo(function WeekStrip({ week, today, programs, assignments, people, auxClass, onWeek }: WeekStripProps) {
  const arrow = "flex w-8 shrink-0 items-center justify-center rounded-lg text-muted transition hover:bg-ink/5 hover:text-ink";
  return (
    <div className="@container flex items-stretch gap-1.5" data-strip>
      <button type="button" aria-label="Semaine précédente" className={arrow} onClick={() => onWeek(addWeeks(week, -1))}>
        <ChevronLeft size={18} aria-hidden="true" />
      </button>
      <div className="grid flex-1 grid-cols-9 gap-1.5 @max-[60rem]:grid-cols-7 @max-[52rem]:grid-cols-5">
        {offsets.map((offset) => {
          const tile = addWeeks(week, offset);
          const program = programs[tile];
          const shown = offset === 0;
          const { done, total } = weekProgress(program, tile, assignments, people, auxClass);
          const event = hasEvent(program);
          const ratio = event ? 1 : total === 0 ? 0 : done / total;
          const bar = event ? "bg-faint" : ratio === 1 ? "bg-treasures" : "bg-accent";
          return (
            <button
              key={tile}
              type="button"
              data-week={tile}
              aria-current={shown ? "date" : undefined}
              onClick={() => onWeek(tile)}
              className={cx(
                "flex min-w-0 flex-col rounded-lg border bg-card px-1.5 pt-1.5 pb-2 text-left transition",
                narrowHidden[offset],
                shown ? "border-accent ring-3 ring-accent/15" : "border-line hover:border-muted/40",
              )}
            >
              <span className={cx("text-[11.5px] leading-tight font-semibold", shown || tile === today ? "text-accent" : "text-muted")}>
                {tile === today ? "Cette semaine" : monthSpanLabel(tile)}
              </span>
              <span className="mt-0.5 text-[12px] leading-tight font-medium">{tileRange(tile)}</span>
              <span className="min-h-1.5 flex-1" />
              {/* No clipping: a rounded clip costs the web view a redraw of the whole window behind each dialog frame. */}
              <span className="h-1 shrink-0 rounded-full bg-ink/6">
                <span className={cx("block h-full rounded-full", bar)} style={{ width: `${ratio * 100}%` }} />
              </span>
            </button>
          );
        })}
      </div>
      <button type="button" aria-label="Semaine suivante" className={arrow} onClick={() => onWeek(addWeeks(week, 1))}>
        <ChevronRight size={18} aria-hidden="true" />
      </button>
    </div>
  );
});
