import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Person } from "../../data/schema";
import { congregationDoc, loadDocument } from "../../data/store";
import { stubNative } from "../../testing/fakeNative";
import { newPersonDraft } from "../../domain/people/personDraft";
import { PersonEditor } from "./PersonEditor";
import { typingPhrases } from "../../shell/typingReport";

beforeAll(async () => {
  stubNative(new Y.Doc());
  await loadDocument();
});

const person = (id: string, firstName: string, extra: Partial<Person> = {}): Person => ({
  id, firstName, lastName: "Roy", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1,
  familyId: "family0000000001", ...extra,
});
const head = person("head000000000001", "Paul", { familyHead: true });
const wife = person("wife000000000001", "Anne", { gender: "F", away: [{ from: "2025-01-01", to: "2025-01-02" }] });
const son = person("son0000000000001", "Luc");

const people = () => congregationDoc.getMap("people").toJSON() as Record<string, Person>;

beforeEach(() => {
  congregationDoc.transact(() => {
    const map = congregationDoc.getMap("people");
    map.clear();
    for (const p of [head, wife, son]) map.set(p.id, p);
  });
});
afterEach(cleanup);

function addFamilyAbsence() {
  fireEvent.click(screen.getByText("Disponibilités"));
  expect(screen.getByText("Ajouter aussi aux membres de la famille (Anne, Luc)")).toBeTruthy();
  const dates = document.querySelectorAll("[data-away-form] input[type=date]");
  fireEvent.change(dates[0], { target: { value: "2026-07-01" } });
  fireEvent.change(dates[1], { target: { value: "2026-07-15" } });
  fireEvent.click(screen.getByText("Ajouter l’absence"));
}

describe("person editor", () => {
  it("a family absence reaches the other members only with the save", () => {
    const before = JSON.stringify(people());
    let closed = 0;
    const { unmount } = render(<PersonEditor draft={{ ...head, away: [] }} onClose={() => closed++} />);
    addFamilyAbsence();
    expect(JSON.stringify(people())).toBe(before);
    fireEvent.click(screen.getByText("Annuler"));
    expect(closed).toBe(1);
    expect(JSON.stringify(people())).toBe(before);
    unmount();

    render(<PersonEditor draft={{ ...head, away: [] }} onClose={() => closed++} />);
    addFamilyAbsence();
    fireEvent.click(screen.getByText("Enregistrer"));
    const after = people();
    const july = { from: "2026-07-01", to: "2026-07-15" };
    expect(after[head.id].away).toEqual([july]);
    expect(after[wife.id].away).toEqual([...wife.away!, july]);
    expect(after[son.id].away).toEqual([july]);
  });

  it("a person deleted elsewhere is said to be deleted, and only recreated on request", () => {
    let closed = 0;
    const { unmount } = render(<PersonEditor draft={{ ...son, away: [], phone: "06" }} onClose={() => closed++} />);
    expect(document.querySelector("[data-deleted-elsewhere]")).toBeNull();
    act(() => congregationDoc.getMap("people").delete(son.id));
    expect(document.querySelector("[data-deleted-elsewhere]")).toBeTruthy();
    expect(screen.queryByText("Enregistrer")).toBeNull();
    fireEvent.click(screen.getByText("Fermer"));
    expect(closed).toBe(1);
    expect(people()[son.id]).toBeUndefined();
    unmount();

    render(<PersonEditor draft={{ ...son, away: [], phone: "06" }} onClose={() => closed++} />);
    fireEvent.click(screen.getByText("Recréer"));
    expect(closed).toBe(2);
    expect(people()[son.id]).toMatchObject({ firstName: "Luc", phone: "06", id: son.id });
  });
});

// The window's close as the native side runs it: the page asked to hand over,
// with what to do with edits that need the user's word.
async function windowClose(choice?: string) {
  let answer: unknown;
  await act(async () => {
    answer = await window.__QUORVEL__!.beforeClose(choice);
  });
  return answer;
}

function newPersonTyped(firstName: string, onClose: () => void) {
  const view = render(<PersonEditor draft={newPersonDraft()} onClose={onClose} />);
  fireEvent.click(document.querySelector("[data-profile]")!);
  fireEvent.change(screen.getByLabelText("Prénom"), { target: { value: firstName } });
  return view;
}

describe("person editor at the window's close", () => {
  it("a new person half typed is kept back for the question, then saved on Enregistrer or by a signal", async () => {
    const outcomes = [
      { choice: "save", created: true },
      // Nobody may be there: a person with a name is kept.
      { choice: "discard", created: true },
    ];
    for (const { choice, created } of outcomes) {
      let closed = 0;
      const before = Object.keys(people()).length;
      const typed = `Jea ${choice}`;
      const { unmount } = newPersonTyped(typed, () => closed++);
      expect(await windowClose()).toBe("person");
      expect(Object.keys(people())).toHaveLength(before);
      expect(closed).toBe(0);
      // Kept as it was for the user who stays.
      expect((screen.getByLabelText("Prénom") as HTMLInputElement).value).toBe(typed);

      expect(await windowClose(choice)).toBeNull();
      const names = Object.values(people()).map((p) => p.firstName);
      expect(names.includes(typed), choice).toBe(created);
      // Left open for what is asked next.
      expect(closed, choice).toBe(0);
      if (created) {
        // A further close writes the same person again, never a second one.
        expect(await windowClose("save")).toBeNull();
        expect(Object.values(people()).filter((p) => p.firstName === typed)).toHaveLength(1);
      }
      unmount();
    }
  });

  it("what the editor holds typed is named for a display restart: a known person's changes, a new person", () => {
    const known = render(<PersonEditor draft={{ ...son, away: [] }} onClose={() => {}} />);
    expect(typingPhrases()).toEqual([]);
    fireEvent.change(screen.getByLabelText("Prénom"), { target: { value: "Lucas" } });
    expect(typingPhrases()).toEqual(["les modifications de la fiche « Lucas Roy »"]);
    known.unmount();
    expect(typingPhrases()).toEqual([]);

    const fresh = newPersonTyped("Jea", () => {});
    expect(typingPhrases()).toEqual(["une nouvelle personne"]);
    fresh.unmount();
  });

  it("a new person without a name, and a known person's edits, go without a question", async () => {
    const blank = newPersonTyped("", () => {});
    expect(await windowClose()).toBeNull();
    blank.unmount();

    let closed = 0;
    render(<PersonEditor draft={{ ...son, away: [] }} onClose={() => closed++} />);
    fireEvent.change(screen.getByLabelText("Prénom"), { target: { value: "Lucas" } });
    expect(await windowClose()).toBeNull();
    expect(people()[son.id].firstName).toBe("Lucas");
    expect(closed).toBe(0);
  });
});
