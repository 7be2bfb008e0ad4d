// @vitest-environment node
import { describe, expect, it } from "vitest";
import { blankMidweek, type Part, type Week } from "../data/schema";
import {
  ageOn,
  assignmentKey,
  dutySlots,
  parseAssignmentKey,
  partSlots,
  studentFits,
  studentTypeOf,
  weekSlots,
} from "./slots";

const WEEKEND_AND_DUTIES = [
  "we.chairman", "we.speaker", "we.wtConductor", "we.wtReader", "we.prayerClose",
  "du.attendant1", "du.attendant2", "du.mic1", "du.mic2", "du.av", "du.stage",
];

function week(extra: Partial<Week> = {}): Week {
  return { weekOf: "2025-03-10", updatedAt: 1, ...extra };
}

const keys = (w: Week | undefined, aux?: boolean) => weekSlots(w, aux).map((s) => s.key);

describe("weekSlots", () => {
  it("the blank programme without the auxiliary class", () => {
    expect(keys(week({ midweek: blankMidweek() }))).toEqual([
      "mw.chairman", "mw.prayerOpen",
      "mw.part.1", "mw.part.2", "mw.part.3",
      "mw.part.4", "mw.part.4.assistant", "mw.part.5", "mw.part.5.assistant", "mw.part.6", "mw.part.6.assistant",
      "mw.part.7", "mw.part.8", "mw.part.8.reader",
      "mw.prayerClose", ...WEEKEND_AND_DUTIES,
    ]);
  });

  it("the blank programme with the auxiliary class", () => {
    expect(keys(week({ midweek: blankMidweek() }), true)).toEqual([
      "mw.chairman", "mw.auxCounselor", "mw.prayerOpen",
      "mw.part.1", "mw.part.2", "mw.part.3", "mw.part.3.aux",
      "mw.part.4", "mw.part.4.assistant", "mw.part.4.aux", "mw.part.4.aux.assistant",
      "mw.part.5", "mw.part.5.assistant", "mw.part.5.aux", "mw.part.5.aux.assistant",
      "mw.part.6", "mw.part.6.assistant", "mw.part.6.aux", "mw.part.6.aux.assistant",
      "mw.part.7", "mw.part.8", "mw.part.8.reader",
      "mw.prayerClose", ...WEEKEND_AND_DUTIES,
    ]);
  });

  it.each([
    ["no entry", undefined, false, 14],
    ["no entry, auxiliary class", undefined, true, 15],
    ["no midweek", week({ weekend: { talkTitle: "x" } }), false, 14],
    ["midweek stored as null", week({ midweek: null }), false, 14],
    ["parts not a list", week({ midweek: { ...blankMidweek(), parts: "x" as unknown as Part[] } }), false, 14],
    ["blank", week({ midweek: blankMidweek() }), false, 26],
    ["blank, auxiliary class", week({ midweek: blankMidweek() }), true, 34],
  ])("%s gives %#", (_label, w, aux, count) => {
    expect(weekSlots(w, aux as boolean)).toHaveLength(count);
  });

  it.each([
    ["Assemblée régionale", false],
    ["Visite", true],
  ])("an event week (%s) gives the duties alone, whatever its programme", (event, aux) => {
    expect(keys(week({ event, midweek: blankMidweek() }), aux)).toEqual(dutySlots().map((s) => s.key));
  });

  it.each([[""], [null], [undefined]])("event %j is no event", (event) => {
    expect(weekSlots(week({ event, midweek: blankMidweek() }))).toHaveLength(26);
  });

  it("the fixed slots carry their labels, privileges and meetings", () => {
    const slots = weekSlots(undefined, true);
    expect(slots.slice(0, 3)).toEqual([
      { key: "mw.chairman", meeting: "midweek", label: "Président", privilege: "chairman" },
      { key: "mw.auxCounselor", meeting: "midweek", label: "Conseiller classe auxiliaire", privilege: "auxCounselor", aux: true },
      { key: "mw.prayerOpen", meeting: "midweek", label: "Prière d’ouverture", privilege: "prayer" },
    ]);
    expect(slots.find((s) => s.key === "we.speaker")).toEqual({
      key: "we.speaker", meeting: "weekend", label: "Orateur", privilege: "publicTalk", allowFreeText: true,
    });
    expect(slots.filter((s) => s.meeting === "duties").map((s) => [s.label, s.privilege])).toEqual([
      ["Accueil (entrée)", "attendant"], ["Accueil (salle)", "attendant"], ["Micro 1", "microphone"],
      ["Micro 2", "microphone"], ["Audio / vidéo", "av"], ["Estrade", "stage"],
    ]);
  });

  it("parts of unknown kinds give one living-part slot and keep the others listed", () => {
    const parts = [
      { n: 1, section: "treasures", kind: "Reading", title: "A", minutes: 4 },
      { n: 2, section: "living", kind: "", title: "B", minutes: 5 },
      { n: 3, section: "living", kind: "mystery", title: "C", minutes: 5 },
      { n: 4, section: "apply", kind: "student", title: "Exposé", minutes: 3 },
    ] as Part[];
    const slots = weekSlots(week({ midweek: { ...blankMidweek(), parts } }));
    expect(slots.filter((s) => s.partN !== undefined).map((s) => [s.key, s.privilege])).toEqual([
      ["mw.part.1", "livingPart"], ["mw.part.2", "livingPart"], ["mw.part.3", "livingPart"],
      ["mw.part.4", "studentPart"], ["mw.part.4.assistant", "assistant"],
    ]);
  });
});

describe("partSlots", () => {
  const student = (extra: Partial<Part> = {}): Part => ({
    n: 5, section: "apply", kind: "student", title: "Engage la conversation", minutes: 3, ...extra,
  });

  it("a student part with the auxiliary class", () => {
    expect(partSlots(student(), true)).toEqual([
      { key: "mw.part.5", meeting: "midweek", label: "5. Engage la conversation", privilege: "studentPart", partN: 5, studentType: "conversation" },
      { key: "mw.part.5.assistant", meeting: "midweek", label: "Interlocuteur", privilege: "assistant", partN: 5, pairedWith: "mw.part.5" },
      { key: "mw.part.5.aux", meeting: "midweek", label: "Classe auxiliaire", privilege: "studentPart", partN: 5, aux: true, studentType: "conversation" },
      { key: "mw.part.5.aux.assistant", meeting: "midweek", label: "Interlocuteur", privilege: "assistant", partN: 5, pairedWith: "mw.part.5.aux", aux: true },
    ]);
  });

  it.each([
    [false, ["mw.part.5"]],
    [true, ["mw.part.5", "mw.part.5.aux"]],
  ])("a brothers-only student part (auxClass %s) has no householder", (aux, expected) => {
    const slots = partSlots(student({ maleOnly: true, title: "Discours" }), aux);
    expect(slots.map((s) => s.key)).toEqual(expected);
    for (const s of slots) {
      expect(s.gender).toBe("M");
      expect(s.studentType).toBe("talk");
    }
  });

  it("a student part without a known kind carries no kind and no gender", () => {
    const [slot] = partSlots(student({ title: "Exposé" }), false);
    expect(slot).not.toHaveProperty("studentType");
    expect(slot).not.toHaveProperty("gender");
  });

  it.each([
    ["talk", [["mw.part.2", "treasuresTalk", "2. T"]]],
    ["gems", [["mw.part.2", "gems", "2. T"]]],
    ["discussion", [["mw.part.2", "livingPart", "2. T"]]],
    ["living", [["mw.part.2", "livingPart", "2. T"]]],
    ["cbs", [["mw.part.2", "cbsConductor", "2. T"], ["mw.part.2.reader", "cbsReader", "Lecteur"]]],
    ["reading", [["mw.part.2", "bibleReading", "2. T"], ["mw.part.2.aux", "bibleReading", "Classe auxiliaire"]]],
  ])("kind %s with the auxiliary class", (kind, expected) => {
    const slots = partSlots({ n: 2, section: "treasures", kind, title: "T", minutes: 5 }, true);
    expect(slots.map((s) => [s.key, s.privilege, s.label])).toEqual(expected);
    for (const s of slots) expect(s.partN).toBe(2);
  });
});

describe("studentTypeOf", () => {
  it.each([
    ["Engage la conversation", "conversation"],
    ["Recommence la conversation", "conversation"],
    ["Premier contact", "conversation"],
    ["Talks", undefined],
    ["Talk: Comment…", "talk"],
    ["Entretiens l'interet", "followUp"],
    ["ENTRETIENS L’INTÉRÊT", "followUp"],
    ["Discours : engage la conversation", "conversation"],
    ["Discours", "talk"],
    ["Student talk", undefined],
    ["Lecture de la Bible", undefined],
    ["Fais des disciples", "disciples"],
    ["Explique tes croyances", "beliefs"],
    ["Nouvelle visite", "followUp"],
    ["", undefined],
    [null, undefined],
  ])("%j → %s", (title, kind) => {
    expect(studentTypeOf(title)).toBe(kind);
  });
});

describe("studentFits", () => {
  it.each([
    [{}, "conversation", false, true],
    [{}, undefined, true, true],
    [{ studentTypes: ["talk"] }, "conversation", false, false],
    [{ studentTypes: ["talk"] }, undefined, false, true],
    [{ studentTypes: [] }, "conversation", false, true],
    [{ studentTypes: null }, "conversation", false, true],
    [{ room: "main" }, undefined, true, false],
    [{ room: "main" }, undefined, false, true],
    [{ room: "aux" }, undefined, false, false],
    [{ room: "aux" }, undefined, true, true],
    [{ room: undefined }, undefined, true, true],
  ])("%j, %s, aux %s → %s", (person, type, aux, fits) => {
    expect(studentFits(person as never, type, aux)).toBe(fits);
  });
});

describe("ageOn and assignment keys", () => {
  it.each([
    ["2000-06-15", "2025-06-14", 24],
    ["2000-06-15", "2025-06-15", 25],
    ["2000-02-29", "2025-02-28", 24],
    ["2000-02-29", "2025-03-01", 25],
    ["2000-06-15", Date.UTC(2025, 5, 15), 25],
    ["2000-06-15", new Date(Date.UTC(2025, 5, 14, 23, 59)), 24],
    [undefined, "2025-06-15", undefined],
    ["2000-02-30", "2025-06-15", undefined],
    ["2000-06-15", "not a day", undefined],
  ])("ageOn(%j, %j) = %j", (date, day, age) => {
    expect(ageOn(date, day)).toBe(age);
  });

  it("splits a key at its first bar", () => {
    expect(assignmentKey("2025-03-10", "mw.part.4.assistant")).toBe("2025-03-10|mw.part.4.assistant");
    expect(parseAssignmentKey("2025-03-10|mw.part.4.assistant")).toEqual({ weekOf: "2025-03-10", slot: "mw.part.4.assistant" });
    expect(parseAssignmentKey("a|b|c")).toEqual({ weekOf: "a", slot: "b|c" });
    expect(parseAssignmentKey("nobar")).toEqual({ weekOf: "nobar", slot: "" });
  });
});
