import { memo, useLayoutEffect, useRef, useState } from "react";
import { Check } from "lucide-react";
import { Avatar } from "../../kit/Avatar";
import { Badge } from "../../kit/Badge";
import { cx } from "../../kit/cx";
import { sinceText, type PickerRow } from "../../domain/picker";
import { personName } from "../../domain/vocabulary";

const ROW = 56;
const OVERSCAN = 6;
const INITIAL_ROWS = 24;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return null;
}

// Only the rows in view are drawn: with hundreds of eligible people, drawing
// every row made the picker slow to open and typing in its search lag.
export function PickerList({ rows, currentId, onPick }: { rows: readonly PickerRow[]; currentId: string | undefined; onPick: (id: string) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  // The rows drawn. The first range covers a dialog's whole height, so an
  // opening draws once; scrolling widens it only when a row in view is missing.
  const [range, setRange] = useState({ first: 0, last: INITIAL_ROWS });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const scroller = scrollParent(el);
    const measure = () => {
      const viewport = scroller ? scroller.getBoundingClientRect() : { top: 0, height: window.innerHeight };
      const top = viewport.top - el.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(top / ROW));
      const last = Math.ceil((top + viewport.height) / ROW);
      setRange((r) => (first >= r.first && last <= r.last ? r : { first: Math.max(0, first - OVERSCAN), last: last + OVERSCAN }));
    };
    measure();
    const resize = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(measure);
    if (scroller) resize?.observe(scroller);
    const target = scroller ?? window;
    target.addEventListener("scroll", measure, { passive: true });
    return () => {
      resize?.disconnect();
      target.removeEventListener("scroll", measure);
    };
  }, []);

  const first = Math.min(range.first, rows.length);
  const last = Math.min(rows.length, range.last);
  return (
    <div ref={ref} className="relative" style={{ height: rows.length * ROW }} data-count={rows.length}>
      <div className="absolute inset-x-0" style={{ top: first * ROW }}>
        {rows.slice(first, last).map((row) => (
          <PickerRowButton key={row.person.id} row={row} current={row.person.id === currentId} onPick={onPick} />
        ))}
      </div>
    </div>
  );
}

const PickerRowButton = memo(function PickerRowButton({ row, current, onPick }: { row: PickerRow; current: boolean; onPick: (id: string) => void }) {
  const name = personName(row.person);
  return (
    <button
      type="button"
      data-person={row.person.id}
      onClick={() => onPick(row.person.id)}
      style={{ height: ROW }}
      className={cx(
        "flex w-full items-center gap-3 rounded-lg px-3 text-left transition",
        current ? "bg-accent-soft" : "hover:bg-ink/5",
      )}
    >
      <Avatar name={name} gender={row.person.gender} />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-[13.5px] font-medium" title={name}>
          {name}
        </span>
        <span className="block truncate text-[12px] text-muted">{sinceText(row.since)}</span>
      </span>
      <span className="flex max-w-[55%] shrink-0 flex-wrap justify-end gap-1 overflow-hidden" style={{ maxHeight: ROW - 8 }}>
        {!row.eligible && <Badge>non habilité</Badge>}
        {row.away !== undefined && <Badge tone="warn">{row.away}</Badge>}
        {row.busy && <Badge tone="warn">déjà une partie</Badge>}
      </span>
      {current && <Check size={16} className="shrink-0 text-accent" aria-hidden="true" />}
    </button>
  );
});
