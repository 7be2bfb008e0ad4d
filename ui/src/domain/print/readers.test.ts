// @vitest-environment node
import { describe, expect, it } from "vitest";
import { blankMidweek, type Assignment, type Person, type Week } from "../../data/schema";
import { weekSlots } from "../slots";
import { defaultSettings } from "../vocabulary";
import { assigneeName, countClashes, meetingDate, meetingTime, personLanguage, slotName, slotTitle, type PrintSnapshot } from "./readers";

const person = (id: string, firstName: string, lastName: string): Person => ({
  id, firstName, lastName, gender: "M", status: "publisher", privileges: [], active: true,
});
const at = { at: 1, by: "" };

function snapshot(assignments: Record<string, Assignment>, programs: Record<string, Week> = {}): PrintSnapshot {
  return {
    settings: { ...defaultSettings, midweekDay: 3, weekendDay: 7 },
    people: { p1: person("p1", "Paul", "Martin"), p2: person("p2", "Luc", "Roy") },
    programs,
    assignments,
    requests: {},
  };
}

describe("assigneeName and slotName", () => {
  const snap = snapshot({
    "2025-03-10|mw.chairman": { personId: "p1", ...at },
    "2025-03-10|we.speaker": { name: "Frère invité", ...at },
    "2025-03-10|du.mic1": { personId: "gone", ...at },
  });
  it.each([
    ["mw.chairman", "Paul Martin"],
    ["we.speaker", "Frère invité"],
    ["du.mic1", ""],
    ["du.mic2", ""],
  ])("%s gives %j", (key, name) => {
    expect(slotName(snap, "2025-03-10", key)).toBe(name);
  });
  it("no assignment gives no name", () => {
    expect(assigneeName(snap, undefined)).toBe("");
    expect(assigneeName(snap, { personId: "constructor", ...at })).toBe("");
  });
});

describe("meeting dates and times", () => {
  const settings = { ...defaultSettings, midweekDay: 4, weekendDay: 7, midweekTime: "19:30", weekendTime: "10:00" };
  it.each([
    ["midweek", "2025-03-13", "19:30"],
    ["weekend", "2025-03-16", "10:00"],
    ["duties", "2025-03-16", "10:00"],
  ] as const)("%s", (meeting, date, time) => {
    expect(meetingDate("2025-03-10", settings, meeting)).toBe(date);
    expect(meetingTime(settings, meeting)).toBe(time);
  });
});

it("personLanguage", () => {
  expect(personLanguage({ language: "de" }, { language: "E" })).toBe("de");
  expect(personLanguage({ language: null }, { language: "E" })).toBe("en");
  expect(personLanguage({}, { language: "tpo" })).toBe("pt");
});

describe("slotTitle", () => {
  const week: Week = { weekOf: "2025-03-10", updatedAt: 1, midweek: blankMidweek(), weekend: { talkTitle: "Discours", wtTitle: "Étude" } };
  const slots = new Map(weekSlots(week, true).map((s) => [s.key, s]));
  it.each([
    ["mw.part.3.aux", { title: "Lecture de la Bible", minutes: 4 }],
    ["mw.part.8.reader", { title: "Étude biblique de l’assemblée", minutes: 30 }],
    ["we.speaker", { title: "Discours" }],
    ["we.wtReader", { title: "Étude" }],
    ["we.chairman", {}],
  ])("%s", (key, title) => {
    expect(slotTitle(week, slots.get(key)!)).toEqual(title);
  });
});

describe("countClashes", () => {
  const programs = { "2025-03-10": { weekOf: "2025-03-10", updatedAt: 1, midweek: blankMidweek() } };
  const snap = snapshot(
    {
      "2025-03-10|mw.part.1": { personId: "p1", ...at }, // Wed 12
      "2025-03-10|we.chairman": { personId: "p1", ...at }, // Sun 16
      "2025-03-10|du.mic1": { personId: "p2", ...at }, // Sun 16
      "2025-03-10|mw.part.9": { personId: "p1", ...at }, // no such slot
      "2025-03-10|mw.part.3.aux": { personId: "p1", ...at }, // auxiliary class off
      "2025-03-17|mw.chairman": { personId: "p1", ...at }, // Wed 19, outside
      "2025-03-10|mw.chairman": { name: "Invité", ...at },
    },
    programs,
  );
  it.each([
    [["p1", "p2"], "all", 3],
    [["p1", "p2"], "weekend", 2],
    [["p2"], "weekend", 1],
    [["p2"], "midweek", 0],
    [["p1"], "midweek", 1],
    [["p1"], "duties", 0],
    [[], "all", 0],
  ] as const)("%j in scope %s: %i", (ids, scope, n) => {
    expect(countClashes(snap, ids, "2025-03-10", "2025-03-16", scope)).toBe(n);
  });
  it("the range includes both ends", () => {
    expect(countClashes(snap, ["p1"], "2025-03-12", "2025-03-12")).toBe(1);
    expect(countClashes(snap, ["p1"], "2025-03-13", "2025-03-15")).toBe(0);
  });
  it("reads the assignments once per state of the document, however many requests it counts for", () => {
    let reads = 0;
    const counted = new Proxy({ ...snap.assignments }, {
      ownKeys(target) {
        reads++;
        return Reflect.ownKeys(target);
      },
    });
    const state = { ...snap, assignments: counted };
    for (let i = 0; i < 1000; i++) expect(countClashes(state, ["p1", "p2"], "2025-03-10", "2025-03-16")).toBe(3);
    expect(reads).toBe(1);
    // Another day for the midweek meeting, the same assignments: counted anew.
    const moved = { ...state, settings: { ...state.settings, midweekDay: 5 } };
    expect(countClashes(moved, ["p1"], "2025-03-12", "2025-03-12")).toBe(0);
    expect(countClashes(moved, ["p1"], "2025-03-14", "2025-03-14")).toBe(1);
    expect(reads).toBe(2);
    // A changed assignment is a new copy of the map, so it is seen.
    const fewer = { ...state, assignments: { "2025-03-10|mw.part.1": { personId: "p2", ...at } } };
    expect(countClashes(fewer, ["p1"], "2025-03-10", "2025-03-16")).toBe(0);
    expect(countClashes(fewer, ["p2", "p2"], "2025-03-10", "2025-03-16")).toBe(1);
  });
});
