// @vitest-environment node
import { describe, expect, it } from "vitest";
import { unavailabilityText } from "../data/history";
import { blankMidweek, type Assignment, type Away, type Person, type Week } from "../data/schema";
import { entryClash, findClashes } from "./clashes";
import { weekSlots } from "./slots";

const W = "2025-03-10"; // Monday; its Sunday is 2025-03-16
const at = { at: 1, by: "d" };

const person = (id: string, away: Away[] = [], extra: Partial<Person> = {}): Person => ({
  id, firstName: id.toUpperCase(), lastName: "Test", gender: "M", status: "publisher", privileges: [], active: true, away, ...extra,
});

describe("entryClash", () => {
  const midweekSlot = weekSlots(undefined).find((s) => s.key === "mw.chairman")!;
  const weekendSlot = weekSlots(undefined).find((s) => s.key === "we.chairman")!;
  const dutySlot = weekSlots(undefined).find((s) => s.key === "du.av")!;
  it.each([
    ["an absence over the whole week", [{ from: "2025-03-01", to: "2025-03-31" }], midweekSlot, "absent"],
    ["an absence meeting the Sunday only", [{ from: "2025-03-16", to: "2025-03-20" }], midweekSlot, "absent"],
    ["an absence meeting the Monday only", [{ from: "2025-03-01", to: "2025-03-10" }], midweekSlot, "absent"],
    ["an absence ending the day before", [{ from: "2025-03-01", to: "2025-03-09" }], midweekSlot, undefined],
    ["an absence starting the day after", [{ from: "2025-03-17", to: "2025-03-20" }], midweekSlot, undefined],
    ["a weekend absence, midweek slot", [{ from: W, to: W, meetings: "weekend" }], midweekSlot, undefined],
    ["a weekend absence, weekend slot", [{ from: W, to: W, meetings: "weekend" }], weekendSlot, "absent"],
    ["a midweek absence, midweek slot", [{ from: W, to: W, meetings: "midweek" }], midweekSlot, "absent"],
    ["an absence for all meetings, duty slot", [{ from: W, to: W, meetings: "all" }], dutySlot, "absent"],
    ["an absence with its reason", [{ from: W, to: W, note: "vacances" }], midweekSlot, "absent : vacances"],
    ["no absence", [], midweekSlot, undefined],
  ] as const)("%s", (_name, away, slot, kind) => {
    const people = { p: person("p", away as unknown as Away[]) };
    const reason = entryClash({ personId: "p", ...at }, W, slot, people);
    expect(reason && unavailabilityText(reason)).toBe(kind);
  });

  it("a person gone, a typed name or no entry clash with nothing", () => {
    const slot = weekSlots(undefined)[0];
    const away = [{ from: W, to: W }];
    expect(entryClash({ personId: "gone", ...at }, W, slot, { p: person("p", away) })).toBeUndefined();
    expect(entryClash({ name: "P", ...at }, W, slot, { p: person("p", away) })).toBeUndefined();
    expect(entryClash(undefined, W, slot, { p: person("p", away) })).toBeUndefined();
  });
});

describe("findClashes", () => {
  const programs: Record<string, Week> = {
    [W]: { weekOf: W, updatedAt: 1, midweek: blankMidweek() },
    "2025-03-17": { weekOf: "2025-03-17", updatedAt: 1, event: "Assemblée" },
  };
  const people = {
    a: person("a", [{ from: "2025-03-05", to: "2025-03-25", note: "voyage" }]),
    b: person("b"),
  };
  const entry = (personId: string): Assignment => ({ personId, ...at });

  it("lists the clashes from the given week on, by week and slot order, over the slots each week has now", () => {
    const assignments: Record<string, Assignment> = {
      [`2025-03-03|mw.chairman`]: entry("a"), // before the first week asked
      [`${W}|du.av`]: entry("a"),
      [`${W}|mw.part.3`]: entry("a"),
      [`${W}|mw.chairman`]: entry("b"), // not away
      [`${W}|mw.part.3.aux`]: entry("a"), // no auxiliary class
      [`2025-03-17|mw.chairman`]: entry("a"), // an event week has no midweek slot
      [`2025-03-17|du.stage`]: entry("a"),
      [`2025-03-24|we.speaker`]: entry("a"),
      [`2025-03-31|we.speaker`]: entry("a"), // after the absence
    };
    const got = findClashes(W, programs, assignments, people, false).map((c) => `${c.weekOf}|${c.slot.key}|${c.person.id}`);
    expect(got).toEqual([`${W}|mw.part.3|a`, `${W}|du.av|a`, "2025-03-17|du.stage|a", "2025-03-24|we.speaker|a"]);
    const withAux = findClashes(W, programs, assignments, people, true).map((c) => c.slot.key);
    expect(withAux).toContain("mw.part.3.aux");
  });

  it("follows the document: an absence added later makes a clash, its removal ends it", () => {
    const assignments = { [`${W}|mw.chairman`]: entry("b") };
    expect(findClashes(W, programs, assignments, people, false)).toEqual([]);
    const later = { ...people, b: person("b", [{ from: W, to: W }]) };
    expect(findClashes(W, programs, assignments, later, false).map((c) => c.reason.kind)).toEqual(["away"]);
  });
});
