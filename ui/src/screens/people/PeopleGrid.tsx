import { useLayoutEffect, useRef, useState } from "react";
import type { Person } from "../../data/schema";
import { PersonCard } from "./PersonCard";

export interface CardTexts {
  info: string;
  history: string;
  /** The history line with the short form of its week. */
  historyShort: string;
  away: string | undefined;
}

const MIN_COLUMN = 280;
const GAP = 12;
// Room for a name and an information line (status, pioneer kind, count) on
// two lines each.
const CARD_HEIGHT = 153;
const ROW = CARD_HEIGHT + GAP;
const OVERSCAN_ROWS = 3;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return null;
}

// Only the rows in view are drawn: with hundreds of people, drawing every card
// on each keystroke of the search would make typing lag.
export function PeopleGrid({
  people,
  texts,
  search,
  onOpen,
}: {
  people: readonly Person[];
  texts: ReadonlyMap<string, CardTexts>;
  search: string;
  onOpen: (person: Person) => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(MIN_COLUMN);
  const [view, setView] = useState({ top: 0, height: 1200 });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const scroller = scrollParent(el);
    const measure = () => {
      setWidth(el.clientWidth);
      const viewport = scroller ? scroller.getBoundingClientRect() : { top: 0, height: window.innerHeight };
      const top = viewport.top - el.getBoundingClientRect().top;
      setView((v) => (v.top === top && v.height === viewport.height ? v : { top, height: viewport.height }));
    };
    measure();
    const resize = new ResizeObserver(measure);
    resize.observe(el);
    if (scroller) resize.observe(scroller);
    const target = scroller ?? window;
    target.addEventListener("scroll", measure, { passive: true });
    return () => {
      resize.disconnect();
      target.removeEventListener("scroll", measure);
    };
  }, []);

  const columns = Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));
  const columnWidth = Math.floor((width - GAP * (columns - 1)) / columns);
  const rows = Math.ceil(people.length / columns);
  const firstRow = Math.max(0, Math.floor(view.top / ROW) - OVERSCAN_ROWS);
  const lastRow = Math.min(rows, Math.ceil((view.top + view.height) / ROW) + OVERSCAN_ROWS);
  const shown = people.slice(firstRow * columns, lastRow * columns);

  return (
    <div ref={ref} data-people-grid data-search={search} data-count={people.length} className="relative mt-5" style={{ height: rows > 0 ? rows * ROW - GAP : 0 }}>
      <div
        className="absolute inset-x-0 grid"
        style={{ top: firstRow * ROW, gap: GAP, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gridAutoRows: CARD_HEIGHT }}
      >
        {shown.map((p) => {
          const t = texts.get(p.id)!;
          return (
            <PersonCard
              key={p.id}
              person={p}
              info={t.info}
              history={t.history}
              historyShort={t.historyShort}
              away={t.away}
              width={columnWidth}
              onOpen={onOpen}
            />
          );
        })}
      </div>
    </div>
  );
}
