import type { Assignment, Person, Week } from "../../data/schema";
import { shortWeekRangeLabel } from "../../domain/dates";
import { comingWeekText } from "../../domain/home";
import { weekProgress } from "../../domain/progress";
import { Card } from "../../kit/Card";
import { WeekBar } from "./WeekBar";

export interface ComingWeeksCardProps {
  weeks: string[];
  programs: Readonly<Record<string, Week>>;
  assignments: Readonly<Record<string, Assignment>>;
  people: Readonly<Record<string, Person>>;
  auxClass: boolean;
  /** Whether this build fetches the workbooks itself. */
  fetched: boolean;
  open: (week: string) => void;
}

export function ComingWeeksCard({ weeks, programs, assignments, people, auxClass, fetched, open }: ComingWeeksCardProps) {
  return (
    <Card>
      <h2 className="px-6 pt-5 pb-2 text-[15px] font-semibold">Les prochaines semaines</h2>
      <div className="flex flex-col px-3 pb-3" data-testid="coming-weeks">
        {weeks.map((week) => {
          const program = programs[week];
          const { done, total } = weekProgress(program, week, assignments, people, auxClass);
          return (
            <button
              key={week}
              type="button"
              data-week={week}
              onClick={() => open(week)}
              className="grid grid-cols-[132px_minmax(0,1fr)_120px_52px] items-center gap-4 rounded-lg px-3 py-2.5 text-left hover:bg-ink/4"
            >
              <span className="text-[13px] font-medium">{shortWeekRangeLabel(week)}</span>
              <span className="truncate text-[13px] text-muted">{comingWeekText(program, fetched)}</span>
              <WeekBar done={done} total={total} />
              <span className="num text-right text-[12.5px] text-muted">
                {done}/{total}
              </span>
            </button>
          );
        })}
      </div>
    </Card>
  );
}
