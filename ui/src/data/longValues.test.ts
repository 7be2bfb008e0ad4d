// @vitest-environment node
// A record holding texts longer than the bound (stored by an earlier build or
// another computer) goes through every write path that does not set them:
// each keeps them whole and changes only its own fields.
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { createActions, type Actions } from "./actions";
import { optList, type Away, type Person, type Week } from "./schema";
import { draftFromPerson, recordToSave, wholeEntries } from "../domain/people/personDraft";
import { boundNew, boundValue, MAX_VALUE_CHARS } from "../domain/valueBound";
import { applyImport, planImport } from "../domain/import/planImport";
import { readImportRows } from "../domain/import/readImportRows";

const notes = "n".repeat(5_999) + "Z";
const address = "a".repeat(4_499) + "Z";
const longAway: Away = { from: "2025-01-06", to: "2025-01-12", note: "r".repeat(4_199) + "Z" };
const shortAway: Away = { from: "2025-02-03", to: "2025-02-09" };

function setup() {
  const doc = new Y.Doc();
  const actions = createActions(doc, () => "", () => 5);
  const head: Person = {
    id: "h", firstName: "Jean", lastName: "Morel", gender: "M", status: "elder", privileges: [], active: true,
    familyId: "f", familyHead: true, phone: "0600000000", notes, address, away: [longAway, shortAway],
  };
  const member: Person = { ...head, id: "m", firstName: "Léa", gender: "F", status: "publisher", familyHead: false, phone: "0611111111" };
  doc.transact(() => {
    doc.getMap("people").set("h", head);
    doc.getMap("people").set("m", member);
  });
  return { doc, actions };
}

const raw = (doc: Y.Doc, id: string) => doc.getMap("people").get(id) as Person;
// What a screen gets: the snapshot's texts cut to the bound.
const shown = (doc: Y.Doc, id: string) => boundValue(raw(doc, id));

const newAway: Away = { from: "2025-03-03", to: "2025-03-09", note: "congrès" };

// Each path as its screen writes, and the fields it sets.
const paths: [string, (doc: Y.Doc, actions: Actions) => Promise<void> | void, (p: Person) => void][] = [
  [
    "the editor saves a changed mobile",
    (doc, actions) => {
      const opened = draftFromPerson(shown(doc, "h"));
      actions.savePerson(recordToSave(opened, { ...opened, phone: "0622222222" }, raw(doc, "h")));
    },
    (p) => expect(p.phone).toBe("0622222222"),
  ],
  [
    "the editor adds an absence",
    (doc, actions) => {
      const opened = draftFromPerson(shown(doc, "h"));
      actions.savePerson(recordToSave(opened, { ...opened, away: [...optList(opened.away), newAway] }, raw(doc, "h")));
    },
    (p) => expect(p.away).toEqual([longAway, shortAway, newAway]),
  ],
  [
    "the editor removes the short absence",
    (doc, actions) => {
      const opened = draftFromPerson(shown(doc, "h"));
      actions.savePerson(recordToSave(opened, { ...opened, away: [optList(opened.away)[0]] }, raw(doc, "h")));
    },
    (p) => expect(p.away).toEqual([longAway]),
  ],
  [
    "the editor removes the long absence",
    (doc, actions) => {
      const opened = draftFromPerson(shown(doc, "h"));
      actions.savePerson(recordToSave(opened, { ...opened, away: [optList(opened.away)[1]] }, raw(doc, "h")));
    },
    (p) => expect(p.away).toEqual([shortAway]),
  ],
  [
    "an absence declared",
    (_doc, actions) => {
      actions.updatePerson("h", (stored) => ({ away: [...optList(stored.away), newAway] }));
    },
    (p) => expect(p.away).toEqual([longAway, shortAway, newAway]),
  ],
  [
    "an absence removed from the declare dialog's list as shown",
    (doc, actions) => {
      const list = optList(shown(doc, "h").away).filter((a) => a.from !== shortAway.from);
      actions.updatePerson("h", (stored) => ({ away: wholeEntries(list, optList(stored.away)) }));
    },
    (p) => expect(p.away).toEqual([longAway]),
  ],
  [
    "a people import updating the mobile",
    async (doc, actions) => {
      const rows = readImportRows([["Prénom", "Nom", "Mobile"], ["Jean", "Morel", "0633333333"]], 0, ["firstName", "lastName", "phone"]);
      const { actions: plan } = planImport([shown(doc, "h")], rows, () => "00000000");
      expect(plan.map((a) => a.action)).toEqual(["update"]);
      await applyImport(plan, actions, (fn) => doc.transact(fn));
    },
    (p) => expect(p.phone).toBe("0633333333"),
  ],
  [
    "a people import changing the status redoes the privileges only",
    async (doc, actions) => {
      const rows = readImportRows([["Prénom", "Nom", "Statut"], ["Jean", "Morel", "assistant"]], 0, ["firstName", "lastName", "status"]);
      const { actions: plan } = planImport([shown(doc, "h")], rows, () => "00000000");
      await applyImport(plan, actions, (fn) => doc.transact(fn));
    },
    (p) => {
      expect(p.status).toBe("ms");
      expect(p.privileges.length).toBeGreaterThan(0);
    },
  ],
];

describe("a write keeps the stored texts it did not set", () => {
  it.each(paths)("%s", async (_name, write, check) => {
    const { doc, actions } = setup();
    await write(doc, actions);
    const p = raw(doc, "h");
    expect(p.notes).toBe(notes);
    expect(p.address).toBe(address);
    for (const a of optList(p.away)) if (a.from === longAway.from) expect(a.note).toBe(longAway.note);
    check(p);
    expect(p.updatedAt).toBe(5);
    // The other member is untouched.
    expect(raw(doc, "m").notes).toBe(notes);
  });

  it("the family's absence, declared from the head's editor, keeps the member's texts whole", () => {
    const { doc, actions } = setup();
    actions.updatePerson("m", (now) => ({ away: [...optList(now.away), newAway] }));
    const m = raw(doc, "m");
    expect(m.notes).toBe(notes);
    expect(m.away).toEqual([longAway, shortAway, newAway]);
    expect(m.phone).toBe("0611111111");
  });

  it("a field the user edits takes the bound; the others stay whole", () => {
    const { doc, actions } = setup();
    const opened = draftFromPerson(shown(doc, "h"));
    // Typed at the end of the text shown: what is saved is that text.
    const edited = opened.notes!.slice(0, MAX_VALUE_CHARS - 1) + "!";
    actions.savePerson(recordToSave(opened, { ...opened, notes: edited }, raw(doc, "h")));
    expect(raw(doc, "h").notes).toBe(edited);
    expect(raw(doc, "h").address).toBe(address);
    actions.savePerson(recordToSave(opened, { ...opened, address: "12 rue des Lilas" }, raw(doc, "h")));
    expect(raw(doc, "h").address).toBe("12 rue des Lilas");
  });

  it("an update of a person deleted meanwhile writes nothing", () => {
    const { doc, actions } = setup();
    doc.getMap("people").delete("h");
    expect(actions.updatePerson("h", () => ({ phone: "1" }))).toBe(false);
    expect(doc.getMap("people").has("h")).toBe(false);
  });

  it("an update removes the fields given as undefined", () => {
    const { doc, actions } = setup();
    actions.updatePerson("h", () => ({ phone: undefined }));
    expect(raw(doc, "h")).not.toHaveProperty("phone");
    expect(raw(doc, "h").notes).toBe(notes);
  });
});

describe("a week's programme keeps the stored texts a write did not set", () => {
  it("the talk title typed keeps the weekend's other long text whole", () => {
    const doc = new Y.Doc();
    const actions = createActions(doc, () => "", () => 5);
    const wtTitle = "w".repeat(4_999) + "Z";
    doc.getMap("programs").set("2025-03-10", { weekOf: "2025-03-10", updatedAt: 1, event: "e".repeat(4_500), weekend: { talkTitle: "Avant", wtTitle } });
    // As the weekend card writes: the weekend it shows, its title replaced.
    const shownWeek = boundValue(doc.getMap("programs").get("2025-03-10")) as Week;
    actions.setProgram("2025-03-10", { weekend: { ...shownWeek.weekend, talkTitle: "Après" } });
    const week = doc.getMap("programs").get("2025-03-10") as Week;
    expect(week.weekend).toEqual({ talkTitle: "Après", wtTitle });
    expect(week.event).toBe("e".repeat(4_500));
    // A text it brings is cut to the bound.
    actions.setProgram("2025-03-10", { weekend: { ...shownWeek.weekend, talkTitle: "t".repeat(MAX_VALUE_CHARS + 1) } });
    expect((doc.getMap("programs").get("2025-03-10") as Week).weekend).toEqual({ talkTitle: "t".repeat(MAX_VALUE_CHARS), wtTitle });
  });
});

describe("boundNew", () => {
  const long = "x".repeat(MAX_VALUE_CHARS + 10);
  it.each<[string, unknown, unknown, unknown]>([
    ["a new text is cut", long, undefined, long.slice(0, MAX_VALUE_CHARS)],
    ["a stored text kept is whole", long, long, long],
    ["a changed text is cut", long + "y", long, long.slice(0, MAX_VALUE_CHARS)],
    ["a record keeps its stored key and cuts its new one", { a: long, b: long + "b" }, { a: long }, { a: long, b: long.slice(0, MAX_VALUE_CHARS) }],
    ["a list keeps its stored entries wherever they moved", ["s", long, { n: long }], [{ n: long }, long], ["s", long, { n: long }]],
    ["a changed entry keeps its untouched long key", [{ n: long, p: "2" }], [{ n: long, p: "1" }], [{ n: long, p: "2" }]],
    ["a new entry is cut", [{ n: long }], [], [{ n: long.slice(0, MAX_VALUE_CHARS) }]],
    ["numbers and flags are as given", { n: 3, b: false }, { n: 2 }, { n: 3, b: false }],
  ])("%s", (_name, value, stored, expected) => {
    expect(boundNew(value, stored)).toEqual(expected);
  });
});
