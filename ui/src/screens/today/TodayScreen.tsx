import { House } from "lucide-react";
import type { AutoState, SyncStatus } from "../../bridge/types";
import { useSettings } from "../../data/hooks";
import { thisWeek, weekRangeLabel } from "../../domain/dates";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";
import type { Go } from "../../shell/navigation";

export interface TodayScreenProps {
  go: Go;
  auto: AutoState | undefined;
  sync: SyncStatus | undefined;
}

export function greeting(hour: number): string {
  if (hour < 12) return "Bonjour";
  if (hour < 18) return "Bon après-midi";
  return "Bonsoir";
}

export function TodayScreen(_props: TodayScreenProps) {
  const settings = useSettings();
  return (
    <>
      <PageHeader
        title={greeting(new Date().getHours())}
        subtitle={`${settings.name} · semaine du ${weekRangeLabel(thisWeek())}`}
      />
      <EmptyState icon={<House size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
