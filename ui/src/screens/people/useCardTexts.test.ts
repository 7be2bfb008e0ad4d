import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { buildAssignmentHistory, type AssignmentHistory } from "../../data/history";
import type { Person } from "../../data/schema";
import { useCardTexts } from "./useCardTexts";

afterEach(cleanup);

// The real (empty) history, counting the people whose weeks are looked up.
function countingHistory(): AssignmentHistory & { asked: string[] } {
  const real = buildAssignmentHistory({}, {}, false);
  const asked: string[] = [];
  return { asked, near: real.near, weeksOf: (id) => (asked.push(id), real.weeksOf(id)) };
}

const person = (i: number, extra: Partial<Person> = {}): Person =>
  ({ id: `p${i}`, firstName: `Léa${i}`, lastName: "Morel", status: "publisher", ...extra }) as Person;

describe("useCardTexts", () => {
  it("makes the texts again only for the people written since, while the history and the day stay", () => {
    const history = countingHistory();
    let people = Array.from({ length: 5000 }, (_, i) => person(i));
    const { result, rerender } = renderHook(({ list, h }) => useCardTexts(list, h, "2026-12-14", "2026-12-14"), {
      initialProps: { list: people, h: history },
    });
    expect(result.current.size).toBe(5000);
    expect(history.asked.length).toBe(5000);

    // A slice of an import: 100 new people, and one stored person written again with an absence.
    history.asked.length = 0;
    const away = person(7, { away: [{ from: "2026-12-01", to: "2026-12-20" }] } as Partial<Person>);
    people = [...people.map((p) => (p.id === "p7" ? away : p)), ...Array.from({ length: 100 }, (_, i) => person(5000 + i))];
    rerender({ list: people, h: history });
    expect(result.current.size).toBe(5100);
    expect(history.asked.sort()).toEqual(["p7", ...Array.from({ length: 100 }, (_, i) => `p${5000 + i}`)].sort());
    expect(result.current.get("p7")?.away).toBe("Absent jusqu’au 20 décembre");
    expect(result.current.get("p8")?.away).toBeUndefined();
    expect(result.current.get("p5099")?.history).toBe("Aucune partie pour l’instant");

    // A new history (an assignment made) or another day: every card is read again.
    const next = countingHistory();
    rerender({ list: people, h: next });
    expect(next.asked.length).toBe(5100);
  });
});
