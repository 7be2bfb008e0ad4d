import type { Away } from "../../data/schema";
import { longDate, toIsoDate } from "../../domain/dates";
import { meetingLabels, type MeetingScope } from "../../domain/vocabulary";
import { RemovableRow } from "./RemovableRow";

function awayText(away: Away): string {
  let text = `Du ${longDate(away.from)} au ${longDate(away.to)} · ${meetingLabels[(away.meetings ?? "all") as MeetingScope] ?? away.meetings}`;
  if (away.note) text += ` · ${away.note}`;
  return text;
}

/** The absences by start date; a removal gives back the list without that entry. */
export function AwayList({ away, onChange }: { away: readonly Away[]; onChange: (away: Away[]) => void }) {
  const today = toIsoDate(Date.now());
  const sorted = away.map((a, index) => ({ a, index })).sort((x, y) => (x.a.from < y.a.from ? -1 : x.a.from > y.a.from ? 1 : 0));
  return (
    <div className="flex flex-col gap-1.5" data-away-list>
      {sorted.map(({ a, index }) => (
        <RemovableRow key={index} dimmed={a.to < today} onRemove={() => onChange(away.filter((_, i) => i !== index))}>
          {awayText(a)}
        </RemovableRow>
      ))}
    </div>
  );
}
