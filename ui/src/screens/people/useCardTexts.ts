import { useMemo, useRef } from "react";
import type { AssignmentHistory } from "../../data/history";
import type { Person } from "../../data/schema";
import { shortWeekRangeLabel } from "../../domain/dates";
import { awayBadgeText, cardInfoLine, historyLine } from "../../domain/people/peopleList";
import type { CardTexts } from "./PeopleGrid";

/**
 * Each person's card texts, made again only for a record that changed (a
 * stored person keeps its object until it is written) or when the history or
 * the day moves on: an import's slices then cost their own people only.
 */
export function useCardTexts(
  people: readonly Person[],
  history: AssignmentHistory,
  week: string,
  today: string,
): ReadonlyMap<string, CardTexts> {
  const cache = useRef<{ history: AssignmentHistory; week: string; today: string; texts: WeakMap<Person, CardTexts> } | undefined>(
    undefined,
  );
  return useMemo(() => {
    let c = cache.current;
    if (!c || c.history !== history || c.week !== week || c.today !== today) {
      c = { history, week, today, texts: new WeakMap() };
      cache.current = c;
    }
    const texts = new Map<string, CardTexts>();
    for (const p of people) {
      let t = c.texts.get(p);
      if (!t) {
        const weeks = history.weeksOf(p.id);
        t = {
          info: cardInfoLine(p),
          history: historyLine(weeks, week),
          historyShort: historyLine(weeks, week, shortWeekRangeLabel),
          away: awayBadgeText(p, today),
        };
        c.texts.set(p, t);
      }
      texts.set(p.id, t);
    }
    return texts;
  }, [people, history, week, today]);
}
