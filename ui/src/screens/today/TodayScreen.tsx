import { useMemo } from "react";
import type { AutoState, SyncStatus } from "../../bridge/types";
import { useAssignments, usePeople, usePrograms, useSettings } from "../../data/hooks";
import { thisWeek, weekRangeLabel } from "../../domain/dates";
import { findClashes } from "../../domain/clashes";
import { comingWeeks, greeting, progressSummary } from "../../domain/home";
import { fetchesItself } from "../../domain/publications";
import { shownName } from "../../domain/valueBound";
import { PageHeader } from "../../kit/PageHeader";
import type { Go } from "../../shell/navigation";
import { AwayRequestsCard } from "./AwayRequestsCard";
import { AutomationCard } from "./AutomationCard";
import { ClashesCard } from "./ClashesCard";
import { ComingWeeksCard } from "./ComingWeeksCard";
import { FirstStepsCard } from "./FirstStepsCard";
import { ProgressCard } from "./ProgressCard";
import { SharingCard } from "./SharingCard";
import { ThisWeekCard } from "./ThisWeekCard";

export interface TodayScreenProps {
  go: Go;
  auto: AutoState | undefined;
  sync: SyncStatus | undefined;
}

export function TodayScreen({ go, auto, sync }: TodayScreenProps) {
  const settings = useSettings();
  const programs = usePrograms();
  const assignments = useAssignments();
  const people = usePeople();
  const week = thisWeek();
  const weeks = useMemo(() => comingWeeks(week), [week]);
  const auxClass = settings.auxClass === true;
  const summary = progressSummary(weeks.slice(0, 4), programs, assignments, people, auxClass);
  const nobody = Object.keys(people).length === 0;
  const clashes = useMemo(() => findClashes(week, programs, assignments, people, auxClass), [week, programs, assignments, people, auxClass]);

  return (
    <>
      <PageHeader
        title={greeting(new Date().getHours())}
        subtitle={`${shownName(settings.name)} · semaine du ${weekRangeLabel(week)}`}
      />
      <div className="grid grid-cols-1 gap-5 px-10 pb-10 2xl:grid-cols-[1.5fr_1fr]">
        <div className="flex min-w-0 flex-col gap-5">
          <ClashesCard clashes={clashes} open={(w) => go("planning", w)} />
          <ThisWeekCard
            weekOf={week}
            program={programs[week]}
            assignments={assignments}
            people={people}
            auxClass={auxClass}
            open={() => go("planning", week)}
          />
          <ComingWeeksCard
            weeks={weeks}
            programs={programs}
            assignments={assignments}
            people={people}
            auxClass={auxClass}
            fetched={fetchesItself(auto)}
            open={(w) => go("planning", w)}
          />
        </div>
        <div className="flex min-w-0 flex-col gap-5">
          <AwayRequestsCard />
          <ProgressCard summary={summary} complete={() => go("planning", week)} />
          <AutomationCard state={auto} details={() => go("publications")} />
          <SharingCard status={sync} manage={() => go("sharing")} />
          {nobody && <FirstStepsCard addPeople={() => go("people")} />}
        </div>
      </div>
    </>
  );
}
