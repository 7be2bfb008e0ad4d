import { CalendarRange } from "lucide-react";
import { fromIsoDate, thisWeek, weekRangeLabel } from "../../domain/dates";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";

export function WeekBoard({ initialWeek }: { initialWeek?: string }) {
  const week = initialWeek && !Number.isNaN(fromIsoDate(initialWeek)) ? initialWeek : thisWeek();
  return (
    <>
      <PageHeader
        title="Planning"
        subtitle={`Semaine du ${weekRangeLabel(week)} ${week.slice(0, 4)} · ← → pour naviguer`}
      />
      <EmptyState icon={<CalendarRange size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
