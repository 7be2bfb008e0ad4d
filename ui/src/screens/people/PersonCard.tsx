import { memo } from "react";
import { Avatar } from "../../kit/Avatar";
import { Badge } from "../../kit/Badge";
import type { Person } from "../../data/schema";
import { personName } from "../../domain/vocabulary";

export interface PersonCardProps {
  person: Person;
  info: string;
  history: string;
  away: string | undefined;
  onOpen: (person: Person) => void;
}

// Memoised: typing in the search field redraws the grid, not every card.
export const PersonCard = memo(function PersonCard({ person, info, history, away, onOpen }: PersonCardProps) {
  const name = personName(person);
  return (
    <button
      type="button"
      data-person-id={person.id}
      onClick={() => onOpen(person)}
      className="flex h-full items-start gap-3 overflow-hidden rounded-xl border border-line bg-card p-3.5 text-left hover:border-accent/50"
    >
      <Avatar name={name} gender={person.gender} size={38} />
      <div className="min-w-0 flex-1">
        {/* Names and dates wrap: a card too narrow for them cuts nothing off. */}
        <div className="text-[14px] font-semibold break-words">{name}</div>
        <div className="line-clamp-2 text-[12.5px] leading-snug text-muted" title={info}>
          {info}
        </div>
        <div className="text-xs text-faint">{history}</div>
        {away !== undefined && (
          <Badge tone="warn" className="mt-1.5">
            {away}
          </Badge>
        )}
      </div>
    </button>
  );
});
