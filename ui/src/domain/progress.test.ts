// @vitest-environment node
import { describe, expect, it } from "vitest";
import { blankMidweek, type Assignment, type Week } from "../data/schema";
import { weekProgress } from "./progress";

const W = "2025-03-10";
const entry: Assignment = { personId: "p1", at: 1, by: "d" };
const people = { p1: { id: "p1" } };

function week(extra: Partial<Week> = {}): Week {
  return { weekOf: W, updatedAt: 1, ...extra };
}

function filled(keys: string[], weekOf = W): Record<string, Assignment> {
  return Object.fromEntries(keys.map((k) => [`${weekOf}|${k}`, entry]));
}

describe("weekProgress", () => {
  const manual = week({ midweek: blankMidweek() });
  it.each([
    ["no programme entry", undefined, false, 14],
    ["no programme entry, auxiliary class", undefined, true, 15],
    ["entry without midweek", week({ weekend: { talkTitle: "T" } }), false, 14],
    ["manual programme", manual, false, 26],
    ["manual programme, auxiliary class", manual, true, 34],
    ["event week", week({ event: "Assemblée", midweek: blankMidweek() }), false, 6],
    ["event week, auxiliary class", week({ event: "Assemblée" }), true, 6],
    ["empty event text is no event", week({ event: "", midweek: blankMidweek() }), false, 26],
  ] as const)("%s counts %i slots", (_name, program, aux, total) => {
    expect(weekProgress(program, W, {}, people, aux)).toEqual({ done: 0, total });
  });

  it.each([
    ["a name", "Frère Martin", 25],
    ["true", true, 25],
    ["a number", 3, 25],
    ["an object", { name: "x" }, 25],
    ["absent", undefined, 26],
    ["null", null, 26],
    ["false", false, 26],
    ["zero", 0, 26],
    ["an empty text", "", 26],
  ] as const)("visiting speaker %s", (_name, visitingSpeaker, total) => {
    const program = week({ midweek: blankMidweek(), weekend: { visitingSpeaker } });
    expect(weekProgress(program, W, {}, people).total).toBe(total);
  });

  it("counts the entries under a slot key of the week that somebody holds", () => {
    const assignments: Record<string, Assignment> = {
      ...filled(["mw.chairman", "we.speaker"]),
      [`${W}|du.av`]: { name: "Invité", at: 1, by: "d" },
      // Not counted: another week, a slot the week does not have, an aux slot with the class off.
      ...filled(["mw.prayerOpen"], "2025-03-17"),
      [`${W}|mw.part.9`]: entry,
      [`${W}|mw.part.3.aux`]: entry,
    };
    expect(weekProgress(week({ midweek: blankMidweek() }), W, assignments, people)).toEqual({ done: 3, total: 26 });
    expect(weekProgress(week({ midweek: blankMidweek() }), W, assignments, people, true)).toEqual({ done: 4, total: 34 });
  });

  it.each([
    ["a person among the people", { personId: "p1" }, 1],
    ["a person deleted on another computer", { personId: "gone" }, 0],
    ["a deleted person with a typed name", { personId: "gone", name: "Ancien" }, 1],
    ["a typed name", { name: "Frère Invité" }, 1],
    ["an empty name", { name: "" }, 0],
    ["an empty person id", { personId: "" }, 0],
    ["a person id that is no text", { personId: 7 }, 0],
    ["neither", {}, 0],
    ["a value that is no record", "p1", 0],
  ] as const)("an entry holding %s counts %i", (_name, value, done) => {
    const assignments = { [`${W}|mw.chairman`]: { at: 1, by: "d", ...(typeof value === "object" ? value : {}) } } as Record<string, Assignment>;
    if (typeof value !== "object") (assignments as Record<string, unknown>)[`${W}|mw.chairman`] = value;
    expect(weekProgress(undefined, W, assignments, people).done).toBe(done);
  });

  it("an entry stops counting once its person is deleted", () => {
    const assignments = filled(["mw.chairman", "du.av"]);
    expect(weekProgress(undefined, W, assignments, people).done).toBe(2);
    expect(weekProgress(undefined, W, assignments, {}).done).toBe(0);
  });

  it("a speaker entry stops counting once a visiting speaker is set", () => {
    const assignments = filled(["we.speaker", "du.mic1"]);
    expect(weekProgress(week({ weekend: { visitingSpeaker: "X" } }), W, assignments, people)).toEqual({ done: 1, total: 13 });
  });

  it("an event week counts only its duties as done", () => {
    const assignments = filled(["mw.chairman", "we.chairman", "du.attendant1", "du.attendant2"]);
    expect(weekProgress(week({ event: "Congrès" }), W, assignments, people)).toEqual({ done: 2, total: 6 });
  });
});
