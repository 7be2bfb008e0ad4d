import { memo, useLayoutEffect, useRef, useState } from "react";
import { cx } from "../../kit/cx";
import { Avatar } from "../../kit/Avatar";
import { Badge } from "../../kit/Badge";
import type { Person } from "../../data/schema";
import { personName } from "../../domain/vocabulary";

export interface PersonCardProps {
  person: Person;
  info: string;
  history: string;
  historyShort: string;
  away: string | undefined;
  /** The card's width: the history line is fitted again when it changes. */
  width: number;
  onOpen: (person: Person) => void;
}

// Memoised: typing in the search field redraws the grid, not every card.
export const PersonCard = memo(function PersonCard({ person, info, history, historyShort, away, width, onOpen }: PersonCardProps) {
  const name = personName(person);
  // The week's long form on one line when it fits, else its short form; both
  // steps are taken before the card is drawn.
  const historyRef = useRef<HTMLDivElement>(null);
  const [short, setShort] = useState(false);
  useLayoutEffect(() => setShort(false), [history, width]);
  useLayoutEffect(() => {
    const el = historyRef.current;
    if (!short && el && el.scrollWidth > el.clientWidth) setShort(true);
  }, [short, history, width]);
  return (
    <button
      type="button"
      data-person-id={person.id}
      onClick={() => onOpen(person)}
      className="flex h-full items-start gap-3 overflow-hidden rounded-xl border border-line bg-card p-3.5 text-left hover:border-accent/50"
    >
      <Avatar name={name} gender={person.gender} size={38} />
      <div className="min-w-0 flex-1">
        {/* A long name wraps rather than being cut. */}
        <div className="line-clamp-2 text-[14px] font-semibold break-words" title={name}>
          {name}
        </div>
        <div className="line-clamp-2 text-[12.5px] leading-snug text-muted" title={info}>
          {info}
        </div>
        <div ref={historyRef} className={cx("text-xs text-faint", !short && "whitespace-nowrap")}>
          {short ? historyShort : history}
        </div>
        {away !== undefined && (
          <Badge tone="warn" className="mt-1.5">
            {away}
          </Badge>
        )}
      </div>
    </button>
  );
});
