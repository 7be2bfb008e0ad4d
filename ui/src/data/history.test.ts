// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildAssignmentHistory, unavailability, unavailabilityText, type Unavailability } from "./history";
import { blankMidweek, type Assignment, type Person, type Week } from "./schema";
import type { Meeting } from "../domain/slots";

const week = (weekOf: string, extra: Partial<Week> = {}): Week => ({ weekOf, updatedAt: 1, midweek: blankMidweek(), ...extra });
const held = (personId: string): Assignment => ({ personId, at: 1, by: "t" });

const programs: Record<string, Week> = {
  "2026-01-05": week("2026-01-05"),
  "2026-01-12": week("2026-01-12"),
  "2026-01-19": week("2026-01-19", { event: "Assemblée régionale" }),
  "2026-02-02": week("2026-02-02"),
};

const assignments: Record<string, Assignment> = {
  "2026-02-02|mw.prayerOpen": held("ann"),
  "2026-01-05|mw.prayerClose": held("ann"),
  "2026-01-12|mw.prayerOpen": held("ann"),
  "2026-01-12|mw.prayerClose": held("ann"),
  "2026-01-12|mw.part.3": held("ann"),
  // Free-text names count for nobody.
  "2026-01-05|we.speaker": { name: "Frère Invité", at: 1, by: "t" },
  // A part the programme does not have, and a midweek slot of an event week.
  "2026-01-05|mw.part.12": held("ann"),
  "2026-01-19|mw.chairman": held("ann"),
  // Duties of an event week still count.
  "2026-01-19|du.mic1": held("bob"),
  // The auxiliary class counts only while it is on.
  "2026-01-05|mw.part.3.aux": held("bob"),
};

describe("assignment history", () => {
  const history = buildAssignmentHistory(programs, assignments, false);

  it.each([
    // person, privilege, week, expected
    ["ann", "prayer", "2026-01-12", "2026-01-05"], // its own week is skipped
    ["ann", "prayer", "2026-01-26", "2026-01-12"], // the latest one before
    ["ann", "prayer", "2026-02-09", "2026-02-02"],
    ["ann", "prayer", "2025-12-29", "2026-01-05"], // none before: the earliest after
    ["ann", "prayer", "2026-01-05", "2026-01-12"],
    ["ann", "bibleReading", "2026-01-12", undefined], // only in the week itself
    ["ann", "bibleReading", "2026-01-19", "2026-01-12"],
    ["ann", "chairman", "2026-03-02", undefined], // the event week's midweek slot is skipped
    ["ann", "livingPart", "2026-03-02", undefined], // a missing part is skipped
    ["bob", "microphone", "2026-03-02", "2026-01-19"],
    ["bob", "bibleReading", "2026-03-02", undefined],
    ["nobody", "prayer", "2026-03-02", undefined],
  ] as const)("near(%s, %s, %s) is %s", (person, privilege, weekOf, expected) => {
    expect(history.near(person, privilege, weekOf)).toBe(expected);
  });

  it("lists each person's slots in week order", () => {
    expect(history.weeksOf("ann").map((e) => [e.weekOf, e.slot.key])).toEqual([
      ["2026-01-05", "mw.prayerClose"],
      ["2026-01-12", "mw.prayerOpen"],
      ["2026-01-12", "mw.prayerClose"],
      ["2026-01-12", "mw.part.3"],
      ["2026-02-02", "mw.prayerOpen"],
    ]);
    expect(history.weeksOf("nobody")).toEqual([]);
  });

  it("counts the auxiliary class's slots when it is on", () => {
    const withAux = buildAssignmentHistory(programs, assignments, true);
    expect(withAux.near("bob", "bibleReading", "2026-03-02")).toBe("2026-01-05");
    expect(withAux.weeksOf("bob").map((e) => e.slot.key)).toEqual(["mw.part.3.aux", "du.mic1"]);
  });
});

describe("unavailability", () => {
  const weekOf = "2026-03-09"; // Monday; Sunday is 2026-03-15
  const person = (p: Partial<Person>) => p as Person;

  it.each<[string, Partial<Person>, Meeting, string | undefined]>([
    ["no absence", {}, "midweek", undefined],
    ["absence ending on the Monday", { away: [{ from: "2026-03-01", to: "2026-03-09" }] }, "midweek", "absent"],
    ["absence starting on the Sunday", { away: [{ from: "2026-03-15", to: "2026-03-20", note: "vacances" }] }, "duties", "absent : vacances"],
    ["absence ending the Sunday before", { away: [{ from: "2026-03-01", to: "2026-03-08" }] }, "midweek", undefined],
    ["absence starting the next Monday", { away: [{ from: "2026-03-16", to: "2026-03-20" }] }, "weekend", undefined],
    ["weekend absence on a midweek slot", { away: [{ from: "2026-03-10", to: "2026-03-10", meetings: "weekend" }] }, "midweek", undefined],
    ["weekend absence on a weekend slot", { away: [{ from: "2026-03-10", to: "2026-03-10", meetings: "weekend", note: "n" }] }, "weekend", "absent : n"],
    ["midweek absence on the duties", { away: [{ from: "2026-03-10", to: "2026-03-10", meetings: "midweek" }] }, "duties", undefined],
    ["absence with a null scope", { away: [{ from: "2026-03-10", to: "2026-03-10", meetings: null }] }, "duties", "absent"],
    ["outgoing talk, weekend", { outgoing: [{ date: "2026-03-15", congregation: "Lyon-Est" }] }, "weekend", "discours à Lyon-Est"],
    ["outgoing talk, midweek", { outgoing: [{ date: "2026-03-15", congregation: "Lyon-Est" }] }, "midweek", undefined],
    ["outgoing talk the week after", { outgoing: [{ date: "2026-03-16", congregation: "Lyon-Est" }] }, "weekend", undefined],
    [
      "absence before an outgoing talk",
      { outgoing: [{ date: "2026-03-14", congregation: "Lyon-Est" }], away: [{ from: "2026-03-14", to: "2026-03-14" }] },
      "weekend",
      "absent",
    ],
    [
      "first matching absence in stored order",
      { away: [{ from: "2026-01-01", to: "2026-01-02", note: "a" }, { from: "2026-03-11", to: "2026-03-11", note: "b" }, { from: "2026-03-12", to: "2026-03-12", note: "c" }] },
      "midweek",
      "absent : b",
    ],
  ])("%s", (_, p, meeting, text) => {
    const reason = unavailability(person(p), weekOf, meeting);
    expect(reason === undefined ? undefined : unavailabilityText(reason)).toBe(text);
  });

  it("answers the stored record", () => {
    const away = { from: "2026-03-10", to: "2026-03-10" };
    const talk = { date: "2026-03-15", congregation: "Nord" };
    expect(unavailability(person({ away: [away] }), weekOf, "midweek")).toEqual<Unavailability>({ kind: "away", away });
    expect(unavailability(person({ outgoing: [talk] }), weekOf, "weekend")).toEqual<Unavailability>({ kind: "outgoing", talk });
  });
});
