import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { loadDocument } from "../data/store";
import { jsonReply, stubNative } from "../testing/fakeNative";
import { MergeNotices } from "./MergeNotices";

const native = new Y.Doc();
native.getMap("people").set("jean", { id: "jean", firstName: "Jean", lastName: "Dupont", gender: "M", active: true, updatedAt: 1 });
native.getMap("people").set("claire", { id: "claire", firstName: "Claire", lastName: "Morel", gender: "F", active: true, updatedAt: 1 });
let held: unknown[] = [];

beforeAll(async () => {
  stubNative(native, { command: (name) => (name === "doc_merges" ? jsonReply(held) : undefined) });
  await loadDocument();
});

afterEach(() => {
  cleanup();
  held = [];
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const emit = (notices: unknown[]) => act(() => window.__QUORVEL__!.emit("doc:merge", notices));

// A change made on another computer, as it reaches the page.
function fromElsewhere(change: (doc: Y.Doc) => void) {
  const before = Y.encodeStateVector(native);
  change(native);
  act(() => window.__QUORVEL__!.emit("doc:update", btoa(String.fromCharCode(...Y.encodeStateAsUpdate(native, before)))));
}

const texts = () => screen.queryAllByTestId("merge-notice").map((n) => n.querySelector("p")!.textContent);
const count = () => screen.getByTestId("merge-count").textContent;
const closeButton = (n: number) => within(screen.getAllByTestId("merge-notice")[n]).getByRole("button", { name: "Fermer" });

const phone = { map: "people", key: "jean", field: "phone", kept: "06 12 34 56 78", at: 10 };
const deletedHere = { kind: "deleted", side: "deleted-here", map: "people", key: "claire", field: "", kept: null, at: 11 };
const away = { kind: "deleted", side: "edited-here", map: "people", key: "jean", field: "away", kept: { from: "2027-03-03", to: "2027-03-17" }, at: 12 };
const twice = { kind: "double", map: "people", key: "jean", otherKey: "jean2", field: "", kept: null, at: 13 };

describe("the merge notices' panel", () => {
  it("counts the notices, closes one alone or all at once, and a closed one stays closed", async () => {
    held = [phone, deletedHere];
    render(<MergeNotices />);
    await settle();
    expect(count()).toBe("2 modifications fusionnées");
    expect(screen.getByRole("region", { name: "2 modifications fusionnées" })).toBeTruthy();
    emit([away, twice]);
    expect(count()).toBe("4 modifications fusionnées");
    expect(texts()).toEqual([
      "Jean Dupont : le mobile a aussi été modifié sur un autre ordinateur ; la valeur gardée est « 06 12 34 56 78 ».",
      "Claire Morel, supprimée sur cet ordinateur, a été modifiée sur un autre ordinateur en même temps : sa fiche est gardée.",
      "Jean Dupont : l’absence du 3 au 17 mars, modifiée sur cet ordinateur, a été supprimée sur un autre ordinateur en même temps : elle est gardée.",
      "Jean Dupont a été ajouté sur deux ordinateurs en même temps : deux fiches existent. Ouvrez Personnes et supprimez celle en trop.",
    ]);

    // The same double found from its other record is told once.
    emit([{ ...twice, key: "jean2", otherKey: "jean", at: 14 }]);
    expect(texts()).toHaveLength(4);

    fireEvent.click(closeButton(1));
    expect(count()).toBe("3 modifications fusionnées");
    expect(texts().map((t) => t!.slice(0, 20))).toEqual(["Jean Dupont : le mob", "Jean Dupont : l’abse", "Jean Dupont a été aj"]);

    fireEvent.click(screen.getByRole("button", { name: "Tout fermer" }));
    expect(screen.queryByTestId("merge-notices")).toBeNull();
    // Sent again, closed notices stay away; a new one opens the panel again.
    emit([phone, deletedHere, away, twice]);
    expect(screen.queryByTestId("merge-notices")).toBeNull();
    emit([{ ...phone, kept: "07 00 00 00 00", at: 15 }]);
    expect(count()).toBe("1 modification fusionnée");
    fireEvent.click(closeButton(0));
    expect(screen.queryByTestId("merge-notices")).toBeNull();
  });

  it("is bounded in height and scrolls inside, and only its card takes the pointer", async () => {
    held = Array.from({ length: 12 }, (_, i) => ({ ...phone, kept: `0${i}`, at: 100 + i }));
    render(<MergeNotices />);
    await settle();
    expect(count()).toBe("12 modifications fusionnées");
    const container = screen.getByTestId("merge-notices");
    const panel = screen.getByTestId("merge-panel");
    const list = screen.getByTestId("merge-list");
    // The corner box lets clicks through to the page; the card takes them back.
    expect(container.classList).toContain("pointer-events-none");
    expect(container.classList).toContain("fixed");
    expect(panel.parentElement).toBe(container);
    expect(panel.classList).toContain("pointer-events-auto");
    expect([...panel.classList].some((c) => c.startsWith("max-h-"))).toBe(true);
    expect(panel.classList).toContain("overflow-hidden");
    expect(list.classList).toContain("overflow-y-auto");
    expect(list.classList).toContain("min-h-0");
    // Nothing between the corner box and the card takes the pointer back.
    expect(container.children).toHaveLength(1);
    for (const button of within(container).getAllByRole("button")) {
      expect(panel.contains(button)).toBe(true);
      let el: HTMLElement | null = button;
      while (el && el !== panel) {
        expect(el.classList).not.toContain("pointer-events-none");
        el = el.parentElement;
      }
    }
    expect(within(list).getAllByTestId("merge-notice")).toHaveLength(12);
  });

  it("names records as the document holds them now, neutrally until a record arrives", async () => {
    render(<MergeNotices />);
    await settle();
    emit([{ kind: "deleted", side: "deleted-here", map: "people", key: "paul", field: "", kept: null, at: 20 }]);
    expect(texts()).toEqual([
      "Une personne, supprimée sur cet ordinateur, a été modifiée sur un autre ordinateur en même temps : sa fiche a été gardée.",
    ]);
    try {
      fromElsewhere((d) => d.getMap("people").set("paul", { id: "paul", firstName: "Paul", lastName: "Girard", gender: "M", active: true, updatedAt: 2 }));
      expect(texts()).toEqual([
        "Paul Girard, supprimé sur cet ordinateur, a été modifié sur un autre ordinateur en même temps : sa fiche est gardée.",
      ]);
    } finally {
      fromElsewhere((d) => d.getMap("people").delete("paul"));
    }
  });
});
