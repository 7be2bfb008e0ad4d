// @vitest-environment node
import { beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { createActions, type Actions } from "./actions";

let doc: Y.Doc;
let actions: Actions;
let clock: number;
let author: string;
let updates: number;

beforeEach(() => {
  doc = new Y.Doc();
  clock = 1_000;
  author = "Marc";
  updates = 0;
  doc.on("update", () => updates++);
  actions = createActions(doc, () => author, () => clock);
});

const map = (name: string) => doc.getMap(name).toJSON();

describe("savePerson and deletePerson", () => {
  it("gives a record without id a new id that later saves keep", () => {
    const id = actions.savePerson({ firstName: "Anne", lastName: "Roy" });
    expect(id).toMatch(/^[0-9a-f]{16}$/);
    expect(map("people")[id]).toEqual({ firstName: "Anne", lastName: "Roy", id, updatedAt: 1_000 });
    clock = 2_000;
    const again = actions.savePerson({ ...(map("people")[id] as object), notes: "n" });
    expect(again).toBe(id);
    expect(Object.keys(map("people"))).toEqual([id]);
    expect(map("people")[id]).toMatchObject({ notes: "n", updatedAt: 2_000 });
  });

  it("keeps unknown fields and stores a cleared field as absent", () => {
    actions.savePerson({ id: "p1", firstName: "A", lastName: "B", pioneer: "regular", futureField: 7 });
    actions.savePerson({ id: "p1", firstName: "A", lastName: "B", pioneer: undefined, futureField: 7 });
    const stored = map("people").p1 as Record<string, unknown>;
    expect(stored.pioneer ?? null).toBeNull();
    expect(stored.futureField).toBe(7);
  });

  it("deletes the person and every assignment of the person in one update", () => {
    actions.savePerson({ id: "p1", firstName: "A", lastName: "B", familyId: "f" });
    actions.savePerson({ id: "p2", firstName: "C", lastName: "B", familyId: "f" });
    actions.assign("2025-03-10", "mw.chairman", { personId: "p1" });
    actions.assign("2025-03-17", "du.av", { personId: "p1" });
    actions.assign("2025-03-10", "du.av", { personId: "p2" });
    actions.assign("2025-03-10", "we.speaker", { name: "Invité" });
    doc.getMap("invites").set("p1", { secret: "s", createdAt: 1 });
    const before = updates;
    actions.deletePerson("p1");
    expect(updates).toBe(before + 1);
    expect(Object.keys(map("people"))).toEqual(["p2"]);
    expect(Object.keys(map("assignments")).sort()).toEqual(["2025-03-10|du.av", "2025-03-10|we.speaker"]);
    expect(map("invites")).toHaveProperty("p1");
  });
});

describe("assign", () => {
  it.each([
    [null],
    [{}],
    [{ personId: "" }],
    [{ name: "" }],
    [{ personId: null, name: null }],
  ])("%j clears the slot", (value) => {
    actions.assign("2025-03-10", "du.av", { personId: "p1" });
    actions.assign("2025-03-10", "du.av", value);
    expect(map("assignments")).toEqual({});
  });

  it("stores a name, then a person without the name, stamped with time and author", () => {
    actions.assign("2025-03-10", "we.speaker", { name: "Paul Martin, Sud" });
    expect(map("assignments")["2025-03-10|we.speaker"]).toEqual({ name: "Paul Martin, Sud", at: 1_000, by: "Marc" });
    clock = 5_000;
    actions.assign("2025-03-10", "we.speaker", { personId: "p9" });
    expect(map("assignments")["2025-03-10|we.speaker"]).toEqual({ personId: "p9", at: 5_000, by: "Marc" });
  });

  it("a hand-made choice replaces an automatic one without its auto mark", () => {
    doc.getMap("assignments").set("2025-03-10|du.av", { personId: "p1", at: 1, by: "x", auto: true });
    author = "";
    actions.assign("2025-03-10", "du.av", { personId: "p2" });
    expect(map("assignments")["2025-03-10|du.av"]).toEqual({ personId: "p2", at: 1_000, by: "" });
  });

  it("clearing an empty slot changes nothing", () => {
    actions.assign("2025-03-10", "du.av", null);
    expect(updates).toBe(0);
  });

  it("assignMany writes every item in one update", () => {
    actions.assignMany([
      { weekOf: "2025-03-10", slot: "du.av", personId: "p1" },
      { weekOf: "2025-03-17", slot: "du.mic1", personId: "p2" },
    ]);
    expect(updates).toBe(1);
    expect(map("assignments")).toEqual({
      "2025-03-10|du.av": { personId: "p1", at: 1_000, by: "Marc" },
      "2025-03-17|du.mic1": { personId: "p2", at: 1_000, by: "Marc" },
    });
  });
});

describe("clearWeeks", () => {
  it("deletes every key of the weeks, stale slots included, and no other week's", () => {
    const a = doc.getMap("assignments");
    a.set("2025-03-10|du.av", { personId: "p" });
    a.set("2025-03-10|mw.part.9.aux", { personId: "p" });
    a.set("2025-03-17|du.av", { personId: "p" });
    a.set("2025-03-100|odd", { personId: "p" });
    const before = updates;
    actions.clearWeeks(["2025-03-10"]);
    expect(updates).toBe(before + 1);
    expect(Object.keys(map("assignments")).sort()).toEqual(["2025-03-100|odd", "2025-03-17|du.av"]);
  });
});

describe("setProgram and setSetting", () => {
  it("creates a new entry stamped now with the patch", () => {
    actions.setProgram("2025-03-10", { weekend: { talkTitle: "Titre" } });
    expect(map("programs")["2025-03-10"]).toEqual({ weekOf: "2025-03-10", updatedAt: 1_000, weekend: { talkTitle: "Titre" } });
  });

  it("overlays the stored entry and removes a key given without value", () => {
    doc.getMap("programs").set("2025-03-10", { weekOf: "2025-03-10", updatedAt: 3, event: "Assemblée", midweek: { parts: [] } });
    clock = 9_000;
    actions.setProgram("2025-03-10", { event: undefined });
    const week = map("programs")["2025-03-10"] as Record<string, unknown>;
    expect(week.event ?? null).toBeNull();
    expect(week.midweek).toEqual({ parts: [] });
    expect(week.updatedAt).toBe(9_000);
  });

  it("writes one setting and nothing else", () => {
    actions.setSetting("midweekTime", "18:45");
    expect(map("settings")).toEqual({ midweekTime: "18:45" });
    expect(updates).toBe(1);
  });
});

describe("the bound of every value written", () => {
  it("cuts each text of a person, an assignment, a programme and a setting to the bound, and only those", () => {
    const big = "é".repeat(5 * 1024 * 1024);
    const id = actions.savePerson({
      firstName: "Jean",
      notes: big,
      away: [{ from: "2026-07-01", to: "2026-07-02", note: big }],
      emergency: [{ name: big }],
    });
    actions.assign("2026-07-06", "prayer1", { name: big });
    actions.setProgram("2026-07-06", { event: big, talkTitle: "Titre" });
    actions.setSetting("name", big);
    const person = map("people")[id] as { firstName: string; notes: string; away: { note: string }[]; emergency: { name: string }[] };
    const cases: [string, unknown][] = [
      ["notes", person.notes],
      ["away note", person.away[0].note],
      ["emergency name", person.emergency[0].name],
      ["assigned name", (Object.values(map("assignments"))[0] as { name: string }).name],
      ["event", (map("programs")["2026-07-06"] as { event: string }).event],
      ["congregation name", map("settings").name],
    ];
    for (const [what, value] of cases) {
      expect(typeof value, what).toBe("string");
      expect((value as string).length, what).toBe(4000);
    }
    expect(person.firstName).toBe("Jean");
    expect((map("programs")["2026-07-06"] as { talkTitle: string }).talkTitle).toBe("Titre");
  });
});
