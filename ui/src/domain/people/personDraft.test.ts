// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Person } from "../../data/schema";
import { personProfiles, privilegesFor } from "../vocabulary";
import {
  awayFromForm,
  baptismHint, birthHint,
  canAddAway,
  familyOptions,
  genderPatch,
  newPersonDraft,
  parseTalkNumbers,
  partsBanner,
  recomputeChange,
  recordToSave,
  setOptional,
  toggleIn,
  type PersonDraft,
} from "./personDraft";

const base = (extra: Partial<Person> = {}): Person => ({
  id: "p1",
  firstName: "Jean",
  lastName: "Morel",
  gender: "M",
  status: "publisher",
  privileges: [],
  active: true,
  ...extra,
});

describe("new person and profiles", () => {
  it("a new draft is a brother publisher with his usual parts and no id", () => {
    const draft = newPersonDraft();
    expect(draft).toEqual({
      firstName: "", lastName: "", gender: "M", status: "publisher",
      privileges: ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"],
      active: true, away: [], appAccess: true,
    });
    expect("id" in draft).toBe(false);
  });

  it.each([
    ["sister", "F", "publisher", undefined, ["studentPart", "assistant"]],
    ["brother", "M", "publisher", undefined, ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"]],
    ["pioneerSister", "F", "publisher", "regular", ["studentPart", "assistant"]],
    ["pioneerBrother", "M", "publisher", "regular", ["prayer", "bibleReading", "studentPart", "assistant", "attendant", "microphone", "av", "stage"]],
    ["ms", "M", "ms", undefined, ["prayer", "treasuresTalk", "gems", "livingPart", "cbsReader", "weekendChairman", "publicTalk", "wtReader", "bibleReading", "attendant", "microphone", "av", "stage"]],
    ["elder", "M", "elder", undefined, ["chairman", "auxCounselor", "prayer", "treasuresTalk", "gems", "livingPart", "cbsConductor", "cbsReader", "weekendChairman", "publicTalk", "wtConductor", "wtReader"]],
    ["unbaptizedM", "M", "unbaptized", undefined, ["bibleReading", "studentPart", "assistant"]],
    ["unbaptizedF", "F", "unbaptized", undefined, ["studentPart", "assistant"]],
    ["student", "M", "student", undefined, ["bibleReading", "studentPart", "assistant"]],
  ])("profile %s", (id, gender, status, pioneer, privileges) => {
    const profile = personProfiles.find((p) => p.id === id)!;
    // A profile chosen after another one must not keep the first one's pioneer kind.
    const start = recomputeChange(newPersonDraft(), { pioneer: "special" });
    const draft = recomputeChange(start, { gender: profile.gender, status: profile.status, pioneer: profile.pioneer });
    expect([draft.gender, draft.status, draft.pioneer, draft.privileges]).toEqual([gender, status, pioneer, privileges]);
    expect("pioneer" in draft).toBe(pioneer !== undefined);
  });
});

describe("changes with recomputation", () => {
  it.each<[string, Partial<Person>, (d: PersonDraft) => Record<string, unknown>, Partial<Person>]>([
    [
      "an elder switched to sister becomes a publisher sister",
      { status: "elder", roles: ["cobe", "groupOverseer"], privileges: ["chairman"] },
      (d) => genderPatch(d, "F"),
      { gender: "F", status: "publisher", roles: undefined, privileges: ["studentPart", "assistant"] },
    ],
    [
      "elder to ms keeps the shared roles and the ms parts",
      { status: "elder", roles: ["cobe", "avCoordinator", "maintenance", "groupOverseer", "secretary"], privileges: ["chairman", "av"] },
      () => ({ status: "ms" }),
      { roles: ["avCoordinator", "maintenance", "groupOverseer"], privileges: privilegesFor({ status: "ms", gender: "M" }) },
    ],
    [
      "a brother stays a brother's status when switched to M",
      { status: "elder", roles: ["cobe"] },
      (d) => genderPatch(d, "M"),
      { status: "elder", roles: ["cobe"] },
    ],
    [
      "the need child drops duties, prayer and chairmen",
      { privileges: ["prayer", "gems"] },
      (d) => ({ needs: toggleIn(d.needs, "child") }),
      { needs: ["child"], privileges: ["bibleReading", "studentPart", "assistant"] },
    ],
    [
      "unticking the need restores the defaults and loses hand ticks",
      { needs: ["child"], privileges: ["gems"] },
      (d) => ({ needs: toggleIn(d.needs, "child") }),
      { needs: [], privileges: privilegesFor({ status: "publisher", gender: "M" }) },
    ],
  ])("%s", (_name, start, patch, expected) => {
    const draft = base(start);
    const next = recomputeChange(draft, patch(draft));
    for (const [key, value] of Object.entries(expected)) expect((next as Record<string, unknown>)[key]).toEqual(value);
  });

  it("toggles append at the end and remove when present", () => {
    expect(toggleIn(undefined, "a")).toEqual(["a"]);
    expect(toggleIn(["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(toggleIn(["a", "b", "c"], "b")).toEqual(["a", "c"]);
  });

  it("an emptied optional field leaves no key", () => {
    const draft = base({ group: "Groupe 1", talks: [12] });
    expect("group" in setOptional(draft, "group", "")).toBe(false);
    expect("talks" in setOptional(draft, "talks", [])).toBe(false);
    expect(setOptional(draft, "group", "Nord").group).toBe("Nord");
  });
});

describe("small forms", () => {
  it.each([
    ["103;12, 12 , 0, 1000, 45a7", [7, 12, 45, 103]],
    ["", []],
    ["abc", []],
    ["999 1 001", [1, 999]],
  ])("talk numbers %j", (text, expected) => {
    expect(parseTalkNumbers(text)).toEqual(expected);
  });

  it.each([
    ["2025-03-12", "2025-03-12", true],
    ["2025-03-12", "2025-03-11", false],
    ["", "2025-03-11", false],
    ["2025-03-12", "", false],
  ])("absence from %s to %s can be added: %s", (from, to, ok) => {
    expect(canAddAway(from, to)).toBe(ok);
  });

  it("an absence keeps meetings only when not all and a trimmed note only when not blank", () => {
    expect(awayFromForm({ from: "a", to: "b", meetings: "all", note: "  " })).toEqual({ from: "a", to: "b" });
    expect(awayFromForm({ from: "a", to: "b", meetings: "weekend", note: " Vacances " })).toEqual({ from: "a", to: "b", meetings: "weekend", note: "Vacances" });
  });

  it.each([
    [base(), "Attributions habituelles d’un proclamateur baptisé."],
    [base({ gender: "F", status: "unbaptized", needs: ["deaf", "elderly"] }), "Attributions habituelles d’une proclamateur non baptisé, compte tenu des besoins (malentendant, âgé ou malade)."],
  ])("parts banner", (draft, text) => {
    expect(partsBanner(draft)).toBe(text);
  });

  it.each([
    ["2024-03-12", "M", "Baptisé depuis 1 an"],
    ["2020-03-13", "F", "Baptisée depuis 4 ans"],
    ["2025-03-12", "M", "Baptisé depuis 0 an"],
    [undefined, "M", undefined],
  ])("baptism hint of %s", (date, gender, text) => {
    expect(baptismHint(date, gender, "2025-03-12")).toBe(text);
  });

  it.each([
    ["2024-03-12", "1 an"],
    ["1990-03-12", "35 ans"],
  ])("birth hint of %s", (date, text) => {
    expect(birthHint(date, "2025-03-12")).toBe(text);
  });
});

describe("family options", () => {
  const sorted = [
    base({ id: "a", firstName: "Anne", lastName: "Blanc", familyId: "f2" }),
    base({ id: "b", firstName: "Marc", lastName: "Blanc", familyId: "f2", familyHead: true }),
    base({ id: "c", firstName: "Zoé", lastName: "Durand", familyId: "f1" }),
    base({ id: "d", firstName: "Paul", lastName: "Martin", familyId: "f1" }),
    base({ id: "e", firstName: "Solo", lastName: "Seul" }),
  ];
  it("groups by family in the list's order, labelled after the head", () => {
    expect(familyOptions(sorted, undefined)).toEqual([
      { id: "f2", label: "Famille Blanc (Anne, Marc)" },
      { id: "f1", label: "Famille Durand (Zoé, Paul)" },
    ]);
  });
  it("leaves the edited person out", () => {
    expect(familyOptions(sorted, "c")).toEqual([
      { id: "f2", label: "Famille Blanc (Anne, Marc)" },
      { id: "f1", label: "Famille Martin (Paul)" },
    ]);
  });
});

describe("what a save writes", () => {
  const stored = base({ away: [{ from: "2025-01-01", to: "2025-01-02" }], phone: "06", updatedAt: 1 });
  const opened: PersonDraft = { ...stored, away: [...stored.away!] };

  it.each<[string, (d: PersonDraft) => PersonDraft, Partial<Person>, Partial<Person>]>([
    [
      "an absence added elsewhere meanwhile stays beside the draft's own",
      (d) => ({ ...d, firstName: " Jean-Luc ", away: [...d.away!, { from: "2025-05-01", to: "2025-05-02" }] }),
      { away: [...stored.away!, { from: "2025-04-01", to: "2025-04-03", note: "déclarée dans l’app" }] },
      {
        firstName: "Jean-Luc",
        away: [
          { from: "2025-01-01", to: "2025-01-02" },
          { from: "2025-05-01", to: "2025-05-02" },
          { from: "2025-04-01", to: "2025-04-03", note: "déclarée dans l’app" },
        ],
      },
    ],
    [
      "an absence removed in the draft stays removed",
      (d) => ({ ...d, away: [] }),
      { away: [...stored.away!, { from: "2025-04-01", to: "2025-04-03" }] },
      { away: [{ from: "2025-04-01", to: "2025-04-03" }] },
    ],
    [
      "an absence removed elsewhere is not brought back",
      (d) => ({ ...d, notes: "x" }),
      { away: [] },
      { away: [], notes: "x" },
    ],
    [
      "a member the draft did not touch keeps the stored value",
      (d) => ({ ...d, group: "Nord" }),
      { language: "en", phone: "07" },
      { group: "Nord", language: "en", phone: "07" },
    ],
    [
      "a member the draft changed or emptied wins",
      (d) => {
        const next = { ...d, phone: undefined, email: "a@b" };
        return next;
      },
      { phone: "07" },
      { phone: undefined, email: "a@b" },
    ],
  ])("%s", (_name, edit, meanwhile, expected) => {
    const current = { ...stored, ...meanwhile, updatedAt: 2 };
    const record = recordToSave(opened, edit(opened), current);
    for (const [key, value] of Object.entries(expected)) expect(record[key]).toEqual(value);
    expect(record.id).toBe("p1");
    if (expected.phone === undefined && "phone" in expected) expect("phone" in record).toBe(false);
  });

  it("a new person is the draft with trimmed names", () => {
    expect(recordToSave(newPersonDraft(), { ...newPersonDraft(), firstName: " Léa ", lastName: "Roy " }, undefined)).toMatchObject({
      firstName: "Léa",
      lastName: "Roy",
    });
  });
});
