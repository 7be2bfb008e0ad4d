// @vitest-environment node
import { describe, expect, it } from "vitest";
import { dutySlots, weekSlots } from "../../domain/slots";
import { blankMidweek } from "../../data/schema";
import { groupDuties, meetingWhen, monthSpanLabel, roleLabel, shortName } from "./board";
import { byWeek } from "./autoAssign";

describe("board labels", () => {
  it.each<[unknown, unknown, string]>([
    [3, "19:00", "mercredi 19:00"],
    [7, "10:00", "dimanche 10:00"],
    [0, "10:00", "10:00"],
    [8, "", ""],
    [1.5, "9:30", "9:30"],
  ])("meetingWhen(%s, %s) is %s", (day, time, text) => {
    expect(meetingWhen(day, time)).toBe(text);
  });

  it.each([
    ["2025-02-24", "Févr.–Mars"],
    ["2025-03-03", "Mars"],
    ["2025-12-29", "Déc.–Janv."],
    ["2025-13-01", ""],
  ])("monthSpanLabel(%s) is %s", (week, text) => {
    expect(monthSpanLabel(week)).toBe(text);
  });

  it("labels the roles of paired and study slots only", () => {
    const slots = weekSlots({ weekOf: "2025-03-03", updatedAt: 1, midweek: blankMidweek() });
    const roles = Object.fromEntries(slots.map((s) => [s.key, roleLabel(s)]).filter(([, r]) => r !== undefined));
    expect(roles).toEqual({
      "mw.part.4.assistant": "avec",
      "mw.part.5.assistant": "avec",
      "mw.part.6.assistant": "avec",
      "mw.part.8": "Conducteur",
      "mw.part.8.reader": "Lecteur",
    });
  });

  it("groups the duties under their privilege's label in order", () => {
    const groups = groupDuties(dutySlots()).map(([label, slots]) => [label, slots.map((s) => s.key)]);
    expect(groups).toEqual([
      ["Accueil", ["du.attendant1", "du.attendant2"]],
      ["Micros", ["du.mic1", "du.mic2"]],
      ["Audio / vidéo", ["du.av"]],
      ["Estrade", ["du.stage"]],
    ]);
  });

  it.each([
    [{ firstName: "Élise", lastName: "Martin" }, "É. Martin"],
    [{ firstName: "", lastName: "Roy" }, ". Roy"],
  ])("shortName of %o is %s", (person, text) => {
    expect(shortName(person)).toBe(text);
  });
});

describe("byWeek", () => {
  it("groups the preview's rows under their week, in the order of the answer", () => {
    const row = (weekOf: string, slot: string) => ({ key: `${weekOf}|${slot}`, weekOf, personId: "p", label: slot });
    const rows = [row("2025-03-03", "a"), row("2025-03-10", "b"), row("2025-03-03", "c"), row("2025-03-17", "d")];
    expect(byWeek(rows).map(([w, g]) => [w, g.map((r) => r.label).join("")])).toEqual([
      ["2025-03-03", "ac"],
      ["2025-03-10", "b"],
      ["2025-03-17", "d"],
    ]);
  });
});
