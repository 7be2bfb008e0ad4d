// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildAssignmentHistory } from "../data/history";
import { blankMidweek, type Assignment, type Person, type Week } from "../data/schema";
import { isEligible, pickerContext, pickerRows, rowScore, sinceText, visibleRows, type PickerContext, type PickerRow } from "./picker";
import { weekSlots, type Slot } from "./slots";
import type { Privilege } from "./vocabulary";

const WEEK = "2026-03-09";

function person(id: string, extra: Partial<Person> = {}): Person {
  return {
    id,
    firstName: id[0].toUpperCase() + id.slice(1),
    lastName: "Test",
    gender: "M",
    status: "publisher",
    privileges: [],
    active: true,
    ...extra,
  };
}

const program: Week = {
  weekOf: WEEK,
  updatedAt: 1,
  midweek: {
    ...blankMidweek(),
    parts: [
      ...blankMidweek().parts.slice(0, 3),
      { n: 4, section: "apply", kind: "student", title: "Engage la conversation", minutes: 3 },
      ...blankMidweek().parts.slice(4),
    ],
  },
};
const slotsAux = weekSlots(program, true);
const slot = (key: string): Slot => {
  const found = slotsAux.find((s) => s.key === key);
  if (!found) throw new Error(key);
  return found;
};

describe("eligibility", () => {
  const sister = (extra: Partial<Person> = {}) => person("sis", { gender: "F", privileges: ["studentPart", "assistant", "bibleReading"], ...extra });
  const brother = (extra: Partial<Person> = {}) => person("bro", { privileges: ["bibleReading", "studentPart", "assistant", "prayer"], ...extra });

  it.each<[string, Person, string, string | undefined, boolean]>([
    ["privilege held", brother(), "mw.prayerOpen", undefined, true],
    ["privilege missing", sister(), "mw.prayerOpen", undefined, false],
    ["privileges not a list", person("x", { privileges: null as unknown as Privilege[] }), "mw.prayerOpen", undefined, false],
    ["gender required and met", brother(), "mw.part.3", "M", true],
    ["gender required and not met", sister(), "mw.part.3", "M", false],
    ["assistant with a sister student", brother(), "mw.part.4.assistant", "F", false],
    ["assistant with an empty student slot", brother(), "mw.part.4.assistant", undefined, true],
    ["main-hall person on the auxiliary reading", brother({ room: "main" }), "mw.part.3.aux", "M", false],
    ["auxiliary person on the main reading", brother({ room: "aux" }), "mw.part.3", "M", false],
    ["auxiliary person on the auxiliary reading", brother({ room: "aux" }), "mw.part.3.aux", "M", true],
    ["student kinds lacking the slot's kind", sister({ studentTypes: ["followUp"] }), "mw.part.4", undefined, false],
    ["student kinds holding the slot's kind", sister({ studentTypes: ["followUp", "conversation"] }), "mw.part.4", undefined, true],
    ["no student kinds fits every kind", sister({ studentTypes: [] }), "mw.part.4", undefined, true],
    ["a titled part with no kind fits everyone", sister({ studentTypes: ["followUp"] }), "mw.part.5", undefined, true],
    ["student kinds do not bind the assistant", sister({ studentTypes: ["followUp"] }), "mw.part.4.assistant", undefined, true],
    ["room binds the assistant", sister({ room: "main" }), "mw.part.4.aux.assistant", undefined, false],
    ["room does not bind a non-school slot", brother({ room: "aux" }), "mw.prayerOpen", undefined, true],
  ])("%s", (_, p, key, gender, expected) => {
    expect(isEligible(p, slot(key), gender)).toBe(expected);
  });
});

describe("picker context", () => {
  const peopleById = new Map<string, Person>([
    ["ann", person("ann", { gender: "F" })],
    ["bob", person("bob")],
  ]);
  const at = (personId: string): Assignment => ({ personId, at: 1, by: "t" });
  const assignments: Record<string, Assignment> = {
    [`${WEEK}|mw.prayerOpen`]: at("bob"),
    [`${WEEK}|mw.part.4`]: at("ann"),
    [`${WEEK}|mw.part.5`]: at("gone"),
    [`${WEEK}|mw.part.6`]: { name: "Invitée", at: 1, by: "t" },
    [`${WEEK}|we.speaker`]: { name: "Frère Invité", at: 1, by: "t" },
    [`${WEEK}|du.mic1`]: at("cid"),
    ["2026-03-02|mw.prayerClose"]: at("dan"),
  };
  const history = buildAssignmentHistory({ [WEEK]: program }, assignments, false);
  const ctxFor = (key: string) => pickerContext(WEEK, slot(key), program, false, assignments, peopleById, history);

  it("collects the other slots of the same meeting as busy", () => {
    const ctx = ctxFor("mw.prayerClose");
    expect([...ctx.busy].sort()).toEqual(["ann", "bob", "gone"]);
    expect(ctx.currentId).toBeUndefined();
    // The slot's own holder is not busy with himself.
    expect([...ctxFor("mw.prayerOpen").busy].sort()).toEqual(["ann", "gone"]);
    expect([...ctxFor("du.mic2").busy]).toEqual(["cid"]);
  });

  it.each([
    ["mw.part.4.assistant", "F"],
    ["mw.part.5.assistant", undefined], // a person no longer stored
    ["mw.part.6.assistant", undefined], // a free-text name
    ["mw.part.3", "M"],
    ["mw.chairman", undefined],
  ])("requires the gender of %s as %s", (key, gender) => {
    expect(ctxFor(key).requiredGender).toBe(gender);
  });

  it("carries the current entry and the history for the slot's privilege", () => {
    const speaker = ctxFor("we.speaker");
    expect(speaker.currentName).toBe("Frère Invité");
    expect(speaker.currentId).toBeUndefined();
    const prayer = ctxFor("mw.prayerClose");
    expect(prayer.lastFor("dan")).toBe("2026-03-02");
    // The same week's prayer does not count for bob.
    expect(prayer.lastFor("bob")).toBeUndefined();
  });
});

describe("rows, scores and order", () => {
  const prayerSlot = slot("mw.prayerClose");
  const ctx = (extra: Partial<PickerContext> = {}, last: Record<string, string> = {}): PickerContext => ({
    weekOf: WEEK,
    slot: prayerSlot,
    busy: new Set(),
    lastFor: (id) => last[id],
    ...extra,
  });
  const pray = (id: string, extra: Partial<Person> = {}) => person(id, { privileges: ["prayer"], ...extra });

  it.each<[string, Partial<PickerRow>, number]>([
    ["eligible, unwarned, never", { eligible: true }, -999],
    ["eligible, unwarned, 10 weeks ago", { eligible: true, since: 10 }, -10],
    ["eligible, unwarned, planned in 3 weeks", { eligible: true, since: -3 }, 3],
    ["eligible, warned, never", { eligible: true, away: "absent" }, -499],
    ["eligible, busy, 10 weeks ago", { eligible: true, busy: true, since: 10 }, 490],
    ["not eligible, unwarned, never", { eligible: false }, 1],
    ["not eligible, warned, never", { eligible: false, away: "absent" }, 501],
  ])("scores %s as %d", (_, row, score) => {
    expect(rowScore({ person: pray("x"), busy: false, eligible: true, ...row })).toBe(score);
  });

  it("marks absences, outgoing talks, busy people and the weeks since", () => {
    const people = [
      pray("ann", { away: [{ from: "2026-03-14", to: "2026-03-20", note: "congé" }] }),
      pray("bob", { outgoing: [{ date: "2026-03-15", congregation: "Nord" }] }),
      pray("cid"),
      pray("dan"),
      pray("eve", { active: false }),
    ];
    const rows = pickerRows(ctx({ busy: new Set(["cid", "dan"]), currentId: "dan" }, { ann: "2026-01-05", bob: "2026-03-30" }), people);
    expect(rows.map((r) => [r.person.id, r.away, r.busy, r.since])).toEqual([
      ["ann", "absent : congé", false, 9],
      ["bob", undefined, false, -3], // an outgoing talk matters for the weekend only
      ["cid", undefined, true, undefined],
      ["dan", undefined, false, undefined], // the slot's holder is never busy
    ]);
    const weekendRows = pickerRows({ ...ctx(), slot: slot("we.prayerClose") }, people);
    expect(weekendRows.map((r) => r.away)).toEqual(["absent : congé", "discours à Nord", undefined, undefined]);
  });

  it("puts who waited longest first and keeps the people's order on ties", () => {
    const people = [
      pray("abel"),
      pray("bert"),
      pray("carl"),
      pray("dave", { away: [{ from: WEEK, to: WEEK }] }),
      person("emil"),
      pray("fred"),
      pray("gus"),
      pray("hal"),
    ];
    const last = { bert: "2026-02-16", carl: "2026-03-30", fred: "2006-05-15", gus: "2026-02-16" };
    const rows = pickerRows(ctx({}, last), people);
    const order = (search: string, everyone: boolean) => visibleRows(rows, search, everyone).map((r) => r.person.id);
    // fred last held it 1,000 weeks ago: before those who never had it.
    expect(order("", false)).toEqual(["fred", "abel", "hal", "dave", "bert", "gus", "carl"]);
    // Someone not eligible who never had it comes before someone planned 3 weeks ahead.
    expect(order("", true)).toEqual(["fred", "abel", "hal", "dave", "bert", "gus", "emil", "carl"]);
    expect(order("  GUS ", true)).toEqual(["gus"]);
    expect(order("test", false)).toHaveLength(7);
    expect(order("emil", false)).toEqual([]);
  });

  it("searches the full name with case folded but accents kept", () => {
    const rows = pickerRows(ctx(), [pray("a", { firstName: "Élodie", lastName: "Mercier" }), pray("b", { firstName: "Eloi", lastName: "Martin" })]);
    expect(visibleRows(rows, "élodie m", false).map((r) => r.person.id)).toEqual(["a"]);
    expect(visibleRows(rows, "elo", false).map((r) => r.person.id)).toEqual(["b"]);
  });

  it.each([
    [undefined, "Jamais pour cette partie"],
    [12, "Il y a 12 sem."],
    [-3, "Prévu dans 3 sem."],
  ])("reads the weeks since %s as %s", (since, text) => {
    expect(sinceText(since)).toBe(text);
  });
});
