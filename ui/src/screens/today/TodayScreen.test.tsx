import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { AutoState, SyncStatus } from "../../bridge/types";
import { loadDocument } from "../../data/store";
import { thisWeek, addWeeks } from "../../domain/dates";
import { stubNative } from "../../testing/fakeNative";
import { ProgressRing } from "./ProgressRing";
import { TodayScreen } from "./TodayScreen";

const native = new Y.Doc();

beforeAll(async () => {
  stubNative(native);
  await loadDocument();
});

afterEach(cleanup);

function fromElsewhere(change: (doc: Y.Doc) => void) {
  const before = Y.encodeStateVector(native);
  change(native);
  act(() => window.__QUORVEL__!.emit("doc:update", btoa(String.fromCharCode(...Y.encodeStateAsUpdate(native, before)))));
}

const C = 2 * Math.PI * 26;

describe("ProgressRing", () => {
  it.each([
    [0, C, "stroke-accent"],
    [0.5, C / 2, "stroke-accent"],
    [1, 0, "stroke-ok"],
    [1.2, 0, "stroke-ok"],
  ])("value %f: offset %f, %s", (value, offset, colour) => {
    const { getByTestId } = render(<ProgressRing value={value} />);
    const fill = getByTestId("ring-fill");
    expect(Number(fill.getAttribute("stroke-dashoffset"))).toBeCloseTo(offset, 6);
    expect(Number(fill.getAttribute("stroke-dasharray"))).toBeCloseTo(C, 6);
    expect(fill.getAttribute("class")).toContain(colour);
    cleanup();
  });
});

describe("TodayScreen", () => {
  const auto = (extra: Partial<AutoState>) =>
    ({ running: false, lastRun: null, nextRun: null, items: [], log: [], config: { enabled: true }, language: "F", ...extra }) as AutoState;

  it("every card leads to its screen, passing the week where there is one", () => {
    const go = vi.fn();
    render(<TodayScreen go={go} auto={undefined} sync={undefined} />);
    const week = thisWeek();
    fireEvent.click(screen.getByRole("button", { name: "Ouvrir la semaine" }));
    fireEvent.click(screen.getByRole("button", { name: "Compléter" }));
    fireEvent.click(screen.getByTestId("coming-weeks").children[2] as HTMLElement);
    fireEvent.click(screen.getByRole("button", { name: "Détails" }));
    fireEvent.click(screen.getByRole("button", { name: "Configurer" }));
    fireEvent.click(screen.getByRole("button", { name: "Ajouter des personnes" }));
    expect(go.mock.calls).toEqual([
      ["planning", week],
      ["planning", week],
      ["planning", addWeeks(week, 2)],
      ["publications"],
      ["sharing"],
      ["people"],
    ]);
  });

  it("shows at most six publication pills, coloured by status", () => {
    const items = ["waiting", "error", "done", "done", "done", "done", "done"].map((status, i) => ({
      pub: "mwb",
      issue: `20250${i + 1}`,
      format: "EPUB",
      status,
    }));
    render(<TodayScreen go={vi.fn()} auto={auto({ items })} sync={undefined} />);
    const card = screen.getByTestId("automation");
    const pills = within(card).getAllByText(/^mwb_/);
    expect(pills.map((p) => p.textContent)).toEqual(items.slice(0, 6).map((i) => `mwb_${i.issue}`));
    expect(pills[0].className).toContain("text-faint");
    expect(pills[1].className).toContain("text-danger");
    expect(pills[2].className).toContain("text-ok");
  });

  it("says Gérer once sharing is set up, and drops the first steps as soon as one person exists", () => {
    const sync = { configured: true, name: "Harvelin", devices: [1], lastPull: null } as unknown as SyncStatus;
    render(<TodayScreen go={vi.fn()} auto={undefined} sync={sync} />);
    expect(screen.getByRole("button", { name: "Gérer" })).toBeTruthy();
    expect(screen.getByTestId("first-steps")).toBeTruthy();
    fromElsewhere((d) => d.getMap("people").set("p1", { id: "p1", firstName: "A", lastName: "B", active: false, updatedAt: 1 }));
    expect(screen.queryByTestId("first-steps")).toBeNull();
  });

  it("redraws the figures when the document changes", () => {
    render(<TodayScreen go={vi.fn()} auto={undefined} sync={undefined} />);
    expect(screen.getByTestId("progress-percent").textContent).toBe("0%");
    const week = thisWeek();
    fromElsewhere((d) => {
      for (const slot of ["mw.chairman", "we.chairman", "we.speaker", "we.wtConductor", "we.prayerClose", "du.av", "du.stage"]) {
        d.getMap("assignments").set(`${week}|${slot}`, { personId: "p1", at: 1, by: "x" });
      }
    });
    // 7 of 56.
    expect(screen.getByTestId("progress-percent").textContent).toBe("13%");
    expect(screen.getByTestId("progress-free").textContent).toBe("49 parties encore libres");
    fromElsewhere((d) => d.getMap("programs").set(week, { weekOf: week, updatedAt: 1, event: "Mémorial" }));
    expect(screen.getByTestId("this-week-title").textContent).toBe("Mémorial");
    expect(screen.getByTestId("key-slots").children).toHaveLength(0);
  });

  it("a change from another computer deleting a person frees their slots, and an absence there shows its clash", () => {
    const week = thisWeek();
    fromElsewhere((d) => {
      d.getMap("people").set("p2", { id: "p2", firstName: "Jean", lastName: "Dupont", gender: "M", active: true, updatedAt: 1 });
      d.getMap("programs").set(week, { weekOf: week, updatedAt: 1 });
      for (const key of [...d.getMap("assignments").keys()]) d.getMap("assignments").delete(key);
      d.getMap("assignments").set(`${week}|mw.chairman`, { personId: "p2", at: 1, by: "x" });
      d.getMap("assignments").set(`${week}|du.av`, { personId: "p2", at: 1, by: "x" });
    });
    render(<TodayScreen go={vi.fn()} auto={undefined} sync={undefined} />);
    const chairman = () => screen.getByTestId("key-slots").querySelector('[data-slot="mw.chairman"]')!.textContent;
    expect(screen.getByTestId("progress-free").textContent).toBe("54 parties encore libres");
    expect(chairman()).toContain("Jean Dupont");
    expect(screen.queryByTestId("clashes")).toBeNull();

    fromElsewhere((d) => {
      const p2 = d.getMap("people").get("p2") as Record<string, unknown>;
      d.getMap("people").set("p2", { ...p2, away: [{ from: week, to: week, meetings: "midweek", note: "voyage" }] });
    });
    const card = screen.getByTestId("clashes");
    expect(card.querySelector("h2")!.textContent).toBe("1 attribution pendant une absence");
    expect(card.querySelector(`[data-clash="${week}|mw.chairman"]`)!.textContent).toContain("Président : Jean Dupont (absent : voyage)");

    fromElsewhere((d) => d.getMap("people").delete("p2"));
    expect(screen.getByTestId("progress-free").textContent).toBe("56 parties encore libres");
    expect(chairman()).toContain("À attribuer");
    expect(screen.queryByTestId("clashes")).toBeNull();
  });

  // The native side's word alone says whether the workbooks come by themselves:
  // before it arrives, and when it says no, no week waits for them.
  it.each([
    ["before the state arrives", undefined, "À importer avec « Importer un EPUB »"],
    ["a build without the address", { sourceConfigured: false }, "À importer avec « Importer un EPUB »"],
    ["a state that does not say", {}, "À importer avec « Importer un EPUB »"],
    ["a build that fetches them", { sourceConfigured: true }, "En attente du cahier"],
  ] as const)("the coming weeks without a workbook, %s", (_name, extra, said) => {
    render(<TodayScreen go={vi.fn()} auto={extra === undefined ? undefined : auto(extra)} sync={undefined} />);
    // This week is the one an earlier case gave an event.
    const rows = [...screen.getByTestId("coming-weeks").querySelectorAll("[data-week]")].slice(1).map((row) => row.children[1].textContent);
    expect(rows).toHaveLength(5);
    expect(new Set(rows)).toEqual(new Set([said]));
  });
});
