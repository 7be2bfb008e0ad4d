// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  appointmentLabels,
  appointmentsByStatus,
  defaultPrivileges,
  defaultSettings,
  needExclusions,
  personName,
  personProfiles,
  privilegeGroups,
  privilegeKeys,
  privilegesFor,
  studentTypeLabels,
} from "./vocabulary";

describe("defaultPrivileges", () => {
  it.each([
    ["elder", "F", ["studentPart", "assistant"]],
    ["publisher", "F", ["studentPart", "assistant"]],
    ["student", "M", ["bibleReading", "studentPart", "assistant"]],
    ["unbaptized", "M", ["bibleReading", "studentPart", "assistant"]],
    [undefined, undefined, ["bibleReading", "studentPart", "assistant"]],
    ["elder", "M", ["chairman", "auxCounselor", "prayer", "treasuresTalk", "gems", "livingPart", "cbsConductor", "cbsReader",
      "weekendChairman", "publicTalk", "wtConductor", "wtReader"]],
    ["ms", "M", ["prayer", "treasuresTalk", "gems", "livingPart", "cbsReader", "weekendChairman", "publicTalk", "wtReader",
      "bibleReading", "attendant", "microphone", "av", "stage"]],
    ["publisher", "M", ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"]],
  ])("(%s, %s)", (status, gender, expected) => {
    expect(defaultPrivileges(status, gender)).toEqual(expected);
  });

  it("an elder has no reading and no duty; a servant has them but not the elders' parts", () => {
    const elder = defaultPrivileges("elder", "M");
    for (const p of ["bibleReading", "attendant", "microphone", "av", "stage"]) expect(elder).not.toContain(p);
    const ms = defaultPrivileges("ms", "M");
    for (const p of ["bibleReading", "attendant", "microphone", "av", "stage"]) expect(ms).toContain(p);
    for (const p of ["chairman", "auxCounselor", "cbsConductor"]) expect(ms).not.toContain(p);
  });

  it("gives a fresh list each time", () => {
    const a = defaultPrivileges("publisher", "M");
    a.push("chairman");
    expect(defaultPrivileges("publisher", "M")).not.toContain("chairman");
  });
});

describe("privilegesFor", () => {
  it.each([
    [{ status: "publisher", gender: "M", needs: ["child", "deaf"] }, ["bibleReading", "studentPart", "assistant"]],
    [{ status: "ms", gender: "M", needs: ["blind"] },
      ["prayer", "treasuresTalk", "gems", "livingPart", "weekendChairman", "publicTalk", "attendant", "microphone", "stage"]],
    [{ status: "publisher", gender: "M", needs: ["elderly"] }, ["prayer", "bibleReading", "studentPart", "assistant"]],
    [{ status: "publisher", gender: "M", needs: ["incarcerated", "unknown"] },
      ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"]],
    [{ status: "publisher", gender: "M", needs: null }, ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"]],
    [{ status: "elder", gender: "M", needs: ["child"] },
      ["auxCounselor", "treasuresTalk", "gems", "livingPart", "cbsConductor", "cbsReader", "publicTalk", "wtConductor", "wtReader"]],
  ])("%j", (person, expected) => {
    expect(privilegesFor(person)).toEqual(expected);
  });

  it("does not let a need named after an object property crash it", () => {
    expect(privilegesFor({ status: "student", gender: "M", needs: ["constructor", "toString"] })).toEqual(["bibleReading", "studentPart", "assistant"]);
  });
});

describe("personName", () => {
  it.each([
    [{ firstName: "Lucas", lastName: "Girard" }, "Lucas Girard"],
    [{ firstName: "", lastName: "Girard " }, "Girard"],
    [{ firstName: " Élise", lastName: "" }, "Élise"],
    [{ firstName: null, lastName: undefined }, ""],
    [null, ""],
    [undefined, ""],
  ])("%j → %j", (person, name) => {
    expect(personName(person)).toBe(name);
  });
});

describe("tables", () => {
  it("has the 19 privileges, each in exactly one group", () => {
    expect(privilegeKeys).toHaveLength(19);
    const grouped = privilegeGroups.flatMap((g) => g.privileges);
    expect([...grouped].sort()).toEqual([...privilegeKeys].sort());
  });

  it("offers only known appointments and excludes only known privileges", () => {
    for (const list of Object.values(appointmentsByStatus)) {
      for (const a of list!) expect(appointmentLabels).toHaveProperty(a);
    }
    for (const list of Object.values(needExclusions)) {
      for (const p of list) expect(privilegeKeys).toContain(p);
    }
  });

  it("uses the typographic apostrophe in every label", () => {
    const labels = [
      ...Object.values(studentTypeLabels),
      ...Object.values(appointmentLabels),
      ...personProfiles.flatMap((p) => [p.label, p.hint]),
    ];
    for (const label of labels) expect(label).not.toContain("'");
    expect(studentTypeLabels.followUp).toBe("Entretiens l’intérêt");
  });

  it("has the settings defaults", () => {
    expect(defaultSettings).toEqual({
      name: "Mon assemblée", midweekDay: 3, midweekTime: "19:00", weekendDay: 7, weekendTime: "10:00",
      language: "F", auxClass: false, familyApart: false, awayApproval: false,
    });
  });
});
