import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { blankMidweek, type Person } from "../../data/schema";
import * as Y from "yjs";
import { congregationDoc, loadDocument } from "../../data/store";
import type { AssignRequest, Proposal } from "../../bridge/types";
import { failReply, jsonReply, stubHeldLeft, stubNative, type NativeHandlers } from "../../testing/fakeNative";
import { boundReachedText, longValueEditedText, longValueText, MAX_VALUE_CHARS } from "../../domain/valueBound";
import { DISCARD_TITLE } from "../../kit/Modal";
import { SpecialWeekDialog } from "./SpecialWeekDialog";
import { WeekBoard } from "./WeekBoard";

const WEEK = "2025-03-03";

interface Pending {
  req: AssignRequest;
  resolve: (answer: Proposal[]) => void;
  reject: (error: string) => void;
}
let autoCalls: Pending[] = [];

const native = new Y.Doc();

// A change made on another computer, as it reaches the page.
function fromElsewhere(change: (doc: Y.Doc) => void) {
  const before = Y.encodeStateVector(native);
  change(native);
  act(() => window.__QUORVEL__!.emit("doc:update", btoa(String.fromCharCode(...Y.encodeStateAsUpdate(native, before)))));
}

const handlers: NativeHandlers = {
  command: (name, args) => {
    if (name !== "auto_assign") return undefined;
    const { req } = args as { req: AssignRequest };
    return new Promise<Response>((resolve) => {
      autoCalls.push({
        req,
        resolve: (answer) => resolve(jsonReply(answer)),
        reject: (error) => resolve(failReply(error)),
      });
    });
  },
};

beforeAll(async () => {
  stubNative(native, handlers);
  await loadDocument();
});

const person = (id: string, firstName: string, lastName: string, extra: Partial<Person> = {}): Person => ({
  id, firstName, lastName, gender: "M", status: "publisher", privileges: ["prayer", "attendant"], active: true, ...extra,
});

beforeEach(() => {
  autoCalls = [];
  congregationDoc.transact(() => {
    for (const name of ["people", "programs", "assignments", "settings"]) {
      const map = congregationDoc.getMap(name);
      for (const key of [...map.keys()]) map.delete(key);
    }
    const people = congregationDoc.getMap("people");
    people.set("bob", person("bob", "Bob", "Arnaud"));
    people.set("eve", person("eve", "Ève", "Roux", { gender: "F", privileges: ["studentPart", "assistant"] }));
    congregationDoc.getMap("programs").set(WEEK, { weekOf: WEEK, updatedAt: 1, midweek: blankMidweek(), weekend: { talkTitle: "Avant", wtSong: 12 } });
  });
});

afterEach(cleanup);

const assignments = () => congregationDoc.getMap("assignments").toJSON();
const programs = () => congregationDoc.getMap("programs").toJSON();
const shownWeek = (container: HTMLElement) => container.querySelector("[data-board]")!.getAttribute("data-board");
const chip = (container: HTMLElement, key: string) => container.querySelector(`[data-slot="${key}"]`) as HTMLElement;

describe("week board", () => {
  it("shows the week with its strip and moves with the arrows unless typing", () => {
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    expect(screen.getByText("Semaine du 3–9 mars 2025 · ← → pour naviguer")).toBeTruthy();
    const tiles = [...container.querySelectorAll("[data-week]")].map((t) => t.getAttribute("data-week"));
    expect(tiles).toEqual(["2025-02-10", "2025-02-17", "2025-02-24", "2025-03-03", "2025-03-10", "2025-03-17", "2025-03-24", "2025-03-31", "2025-04-07"]);
    expect(container.querySelector('[aria-current="date"]')!.getAttribute("data-week")).toBe(WEEK);
    expect(container.querySelector('[data-week="2025-02-24"]')!.textContent).toContain("Févr.–Mars");

    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(shownWeek(container)).toBe("2025-03-10");
    fireEvent.keyDown(container.querySelector("[data-week]")!, { key: "ArrowLeft" });
    expect(shownWeek(container)).toBe(WEEK);
    fireEvent.keyDown(container.querySelector("[data-talk-title]")!, { key: "ArrowRight" });
    expect(shownWeek(container)).toBe(WEEK);
  });

  it("assigns a person by hand with no auto flag, then removes the entry", () => {
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    fireEvent.click(chip(container, "mw.prayerOpen"));
    const dialog = screen.getByRole("dialog");
    // Eve lacks the prayer privilege.
    expect(dialog.querySelector("[data-person=eve]")).toBeNull();
    fireEvent.click(dialog.querySelector("[data-person=bob]")!);
    expect(screen.queryByRole("dialog")).toBeNull();
    const stored = assignments()[`${WEEK}|mw.prayerOpen`] as Record<string, unknown>;
    expect(Object.keys(stored).sort()).toEqual(["at", "by", "personId"]);
    expect(stored.personId).toBe("bob");
    expect(chip(container, "mw.prayerOpen").textContent).toContain("Bob Arnaud");

    fireEvent.click(chip(container, "mw.prayerClose"));
    expect(within(screen.getByRole("dialog")).getByText("déjà une partie")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(chip(container, "mw.prayerOpen"));
    fireEvent.click(screen.getByText("Retirer"));
    expect(assignments()).toEqual({});
    expect(chip(container, "mw.prayerOpen").textContent).toBe("À attribuer");
  });

  it("warns on a chip whose person is away that meeting, and frees it once the person is deleted elsewhere", () => {
    congregationDoc.getMap("assignments").set(`${WEEK}|mw.prayerOpen`, { personId: "bob", at: 1, by: "d" });
    congregationDoc.getMap("assignments").set(`${WEEK}|we.prayerClose`, { personId: "bob", at: 1, by: "d" });
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    expect(chip(container, "mw.prayerOpen").textContent).toBe("BABob Arnaud");
    expect(chip(container, "mw.prayerOpen").getAttribute("data-clash")).toBeNull();

    fromElsewhere((d) => {
      const bob = d.getMap("people").get("bob") as Person;
      d.getMap("people").set("bob", { ...bob, away: [{ from: "2025-03-09", to: "2025-03-20", meetings: "weekend", note: "vacances" }] });
    });
    expect(chip(container, "mw.prayerOpen").getAttribute("data-clash")).toBeNull();
    expect(chip(container, "we.prayerClose").getAttribute("data-clash")).toBe("absent : vacances");
    expect(chip(container, "we.prayerClose").textContent).toBe("BABob Arnaudabsent : vacances");

    fromElsewhere((d) => d.getMap("people").delete("bob"));
    expect(chip(container, "mw.prayerOpen").textContent).toBe("À attribuer");
    expect(chip(container, "we.prayerClose").textContent).toBe("À attribuer");
    // The entries stay; they only hold nothing now.
    expect(Object.keys(assignments())).toEqual(expect.arrayContaining([`${WEEK}|mw.prayerOpen`, `${WEEK}|we.prayerClose`]));
  });

  it("takes a visiting speaker's trimmed name, and a person in its place later", () => {
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    fireEvent.click(chip(container, "we.speaker"));
    const valider = screen.getByText("Valider").closest("button")!;
    const input = screen.getByPlaceholderText("Orateur invité (nom, assemblée)");
    fireEvent.change(input, { target: { value: "   " } });
    expect(valider.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  Paul Durand  " } });
    fireEvent.click(valider);
    const stored = assignments()[`${WEEK}|we.speaker`] as Record<string, unknown>;
    expect(Object.keys(stored).sort()).toEqual(["at", "by", "name"]);
    expect(stored.name).toBe("Paul Durand");
    expect(chip(container, "we.speaker").textContent).toContain("invité");

    fireEvent.click(chip(container, "we.speaker"));
    expect((screen.getByPlaceholderText("Orateur invité (nom, assemblée)") as HTMLInputElement).value).toBe("Paul Durand");
    fireEvent.click(screen.getByText("Afficher tout le monde"));
    fireEvent.click(screen.getByRole("dialog").querySelector("[data-person=bob]")!);
    expect(assignments()[`${WEEK}|we.speaker`]).toMatchObject({ personId: "bob" });
    expect((assignments()[`${WEEK}|we.speaker`] as Record<string, unknown>).name).toBeUndefined();
  });

  it("writes the talk title on leaving the input only when it changed", () => {
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    const input = container.querySelector("[data-talk-title]") as HTMLInputElement;
    const before = (programs()[WEEK] as { updatedAt: number }).updatedAt;
    fireEvent.blur(input);
    expect((programs()[WEEK] as { updatedAt: number }).updatedAt).toBe(before);
    fireEvent.change(input, { target: { value: " Nouveau " } });
    fireEvent.blur(input);
    expect((programs()[WEEK] as { weekend: unknown }).weekend).toEqual({ talkTitle: " Nouveau ", wtSong: 12 });
    fireEvent.change(input, { target: { value: "" } });
    fireEvent.blur(input);
    expect((programs()[WEEK] as { weekend: unknown }).weekend).toEqual({ wtSong: 12 });
  });

  it("types the programme by hand for a week without one", () => {
    const { container } = render(<WeekBoard initialWeek="2025-03-10" />);
    expect(container.querySelectorAll("[data-part]")).toHaveLength(0);
    fireEvent.click(screen.getByText("Saisir le programme à la main"));
    expect((programs()["2025-03-10"] as { midweek: unknown }).midweek).toEqual(blankMidweek());
    expect(container.querySelectorAll("[data-part]")).toHaveLength(8);
  });

  it.each([
    [true, "Il le sera automatiquement dès sa publication sur publications.example."],
    [false, "Importez-le avec « Importer un EPUB » dans Publications."],
  ])("a week without its workbook, the publications fetched: %s", (checks, said) => {
    const { container } = render(<WeekBoard initialWeek="2025-03-10" checks={checks} />);
    const card = container.querySelector("[data-card=midweek]")?.textContent ?? "";
    expect(card).toContain(said);
    if (!checks) expect(card).not.toMatch(/automatiquement|publications\.example/);
  });

  it.each([
    [true, "Importée automatiquement à la publication"],
    [false, "À importer avec « Importer un EPUB » dans Publications"],
  ])("a weekend without its study's title, the publications fetched: %s", (checks, said) => {
    congregationDoc.getMap("programs").set("2025-03-10", { weekOf: "2025-03-10", updatedAt: 1, weekend: { talkTitle: "Un discours" } });
    const { container } = render(<WeekBoard initialWeek="2025-03-10" checks={checks} />);
    const card = container.querySelector("[data-card=weekend]")?.textContent ?? "";
    expect(card).toContain(said);
    if (!checks) expect(card).not.toMatch(/automatiquement/);
  });

  it("a board told nothing promises no import", () => {
    const { container } = render(<WeekBoard initialWeek="2025-03-10" />);
    expect(container.textContent).toContain("Importez-le avec « Importer un EPUB » dans Publications.");
    expect(container.textContent).not.toMatch(/Importée automatiquement|dès sa publication/);
  });

  it("marks a special week, shows only its duties, and restores the meetings", () => {
    congregationDoc.getMap("assignments").set(`${WEEK}|mw.chairman`, { personId: "bob", at: 1, by: "t" });
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    fireEvent.click(screen.getByText("Pas de réunion ?"));
    const input = screen.getByPlaceholderText("Motif") as HTMLInputElement;
    expect(input.value).toBe("");
    fireEvent.click(screen.getByText("Mémorial"));
    expect(input.value).toBe("Mémorial");
    fireEvent.change(input, { target: { value: "  Mémorial  " } });
    fireEvent.click(screen.getByText("Enregistrer"));
    expect((programs()[WEEK] as { event: unknown }).event).toBe("Mémorial");
    expect([...container.querySelectorAll("[data-slot]")].map((e) => e.getAttribute("data-slot"))).toEqual([
      "du.attendant1", "du.attendant2", "du.mic1", "du.mic2", "du.av", "du.stage",
    ]);
    expect(screen.getByText("Accueil ×2")).toBeTruthy();
    expect(screen.getByText("Semaine spéciale")).toBeTruthy();

    // Cancelling keeps the stored reason for the next opening.
    fireEvent.click(screen.getByText("Semaine spéciale"));
    fireEvent.change(screen.getByPlaceholderText("Motif"), { target: { value: "Autre" } });
    fireEvent.click(screen.getByText("Annuler"));
    fireEvent.click(screen.getByText("Semaine spéciale"));
    expect((screen.getByPlaceholderText("Motif") as HTMLInputElement).value).toBe("Mémorial");
    fireEvent.click(screen.getByText("Annuler"));

    fireEvent.click(screen.getByText("Rétablir les réunions"));
    expect((programs()[WEEK] as { event: unknown }).event ?? null).toBeNull();
    expect(chip(container, "mw.chairman").textContent).toContain("Bob Arnaud");
  });
});

async function windowClose(choice?: string) {
  let answer: unknown;
  await act(async () => {
    answer = await window.__QUORVEL__!.beforeClose(choice);
  });
  return answer;
}

const GUEST_KEY = `${WEEK}|we.speaker`;
const guestField = () => screen.getByPlaceholderText("Orateur invité (nom, assemblée)") as HTMLInputElement;
function typeGuest(name: string) {
  const { container } = render(<WeekBoard initialWeek={WEEK} />);
  fireEvent.click(chip(container, "we.speaker"));
  fireEvent.change(guestField(), { target: { value: name } });
}
const pickerOpen = () => screen.queryByRole("dialog", { name: "Orateur" }) !== null;

describe("a guest speaker typed and not « Valider »", () => {
  it("is asked about at the window's close, kept across a press outside, given to the week on Enregistrer", async () => {
    typeGuest("Paul Durand, Lyon");
    expect(await windowClose()).toBe("guest");
    expect(assignments()[GUEST_KEY]).toBeUndefined();

    fireEvent.mouseDown(screen.getByRole("dialog", { name: "Orateur" }).parentElement!);
    expect(screen.getByRole("dialog", { name: DISCARD_TITLE })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Continuer la saisie" }));
    expect(guestField().value).toBe("Paul Durand, Lyon");

    expect(await windowClose("save")).toBeNull();
    expect((assignments()[GUEST_KEY] as Record<string, unknown>).name).toBe("Paul Durand, Lyon");
    expect(pickerOpen()).toBe(false);
    expect(await windowClose()).toBeNull();
  });

  it("a signal writes nothing and names it, with its week, for the next start", async () => {
    typeGuest("Paul Durand, Lyon");
    const left = stubHeldLeft(native);
    try {
      expect(await windowClose("discard")).toBeNull();
    } finally {
      stubNative(native, handlers);
    }
    expect(left).toEqual([{ work: "guest", who: "la semaine du 3 mars 2025" }]);
    expect(assignments()[GUEST_KEY]).toBeUndefined();
  });

  it("nothing typed, or the name as stored: nothing is asked", async () => {
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    fireEvent.click(chip(container, "we.speaker"));
    expect(await windowClose()).toBeNull();
    fireEvent.change(guestField(), { target: { value: "Paul Durand" } });
    fireEvent.click(screen.getByText("Valider"));
    fireEvent.click(chip(container, "we.speaker"));
    fireEvent.change(guestField(), { target: { value: " Paul Durand " } });
    expect(await windowClose()).toBeNull();
  });
});

// A stored text longer than its field (another computer, an older build).
const long = "t".repeat(MAX_VALUE_CHARS + 1_999) + "Z";

function SpecialWeek() {
  const [open, setOpen] = useState(true);
  const event = (programs()[WEEK] as { event?: string } | undefined)?.event;
  return <SpecialWeekDialog open={open} onClose={() => setOpen(false)} week={WEEK} current={event} />;
}

const longTexts = [
  {
    name: "a weekend talk title",
    store: () => congregationDoc.getMap("programs").set(WEEK, { weekOf: WEEK, updatedAt: 1, weekend: { talkTitle: long } }),
    open: () => render(<WeekBoard initialWeek={WEEK} />),
    field: () => document.querySelector("[data-talk-title]") as HTMLInputElement,
    save: () => fireEvent.blur(document.querySelector("[data-talk-title]")!),
    stored: () => (programs()[WEEK] as { weekend?: { talkTitle?: string } }).weekend?.talkTitle,
  },
  {
    name: "a special week's reason",
    store: () => congregationDoc.getMap("programs").set(WEEK, { weekOf: WEEK, updatedAt: 1, event: long }),
    open: () => render(<SpecialWeek />),
    field: () => document.querySelector("[data-event-input]") as HTMLInputElement,
    save: () => fireEvent.click(screen.getByText("Enregistrer")),
    stored: () => (programs()[WEEK] as { event?: string }).event,
  },
  {
    name: "a guest speaker's name",
    store: () => congregationDoc.getMap("assignments").set(GUEST_KEY, { name: long, at: 1, by: "autre" }),
    open: () => {
      const { container } = render(<WeekBoard initialWeek={WEEK} />);
      fireEvent.click(chip(container, "we.speaker"));
    },
    field: guestField,
    save: () => fireEvent.click(screen.getByText("Valider")),
    stored: () => (assignments()[GUEST_KEY] as { name?: string }).name,
  },
];

const longNotice = () => document.querySelector("[data-long-value]")?.textContent ?? null;
const cutNotice = () => document.querySelector("[data-cut-notice]")?.textContent ?? null;

describe("a stored text longer than its field", () => {
  for (const t of longTexts) {
    it(`${t.name}: shown cut with the notice, kept whole until changed, nothing asked at the close`, async () => {
      t.store();
      t.open();
      expect(t.field().value).toBe(long.slice(0, MAX_VALUE_CHARS));
      expect(longNotice()).toBe(longValueText(long.length));
      expect(await windowClose()).toBeNull();
      t.save();
      expect(t.stored()).toBe(long);
    });

    it(`${t.name}: a key typed at its end is told, the text changed is told saved as shown`, () => {
      t.store();
      t.open();
      const field = t.field();
      field.setSelectionRange(field.value.length, field.value.length);
      fireEvent.keyDown(field, { key: "a" });
      expect(cutNotice()).toBe(boundReachedText());
      fireEvent.change(field, { target: { value: "Court" } });
      expect(longNotice()).toBe(longValueEditedText());
      t.save();
      expect(t.stored()).toBe("Court");
    });
  }
});

describe("automatic-assignment dialog", () => {
  const answer = (...keys: string[]): Proposal[] => keys.map((key) => ({ key, personId: "bob" }));

  it("previews, keeps only the newest answer, labels rows and applies", async () => {
    const { container } = render(<WeekBoard initialWeek={WEEK} />);
    fireEvent.click(screen.getByText("Assigner automatiquement"));
    expect(autoCalls.map((c) => c.req)).toEqual([
      { weeks: ["2025-03-03", "2025-03-10", "2025-03-17", "2025-03-24"], overwrite: false, apply: false },
    ]);
    expect(screen.getByText("Rien à proposer : tout est déjà attribué, ou personne n’est habilité. Ajoutez des personnes et leurs attributions.")).toBeTruthy();
    expect(screen.getByText("Appliquer 0 attribution").closest("button")!.disabled).toBe(true);

    fireEvent.click(screen.getByText("13 semaines"));
    expect(autoCalls[1].req.weeks).toHaveLength(13);
    expect(autoCalls[1].req.weeks[12]).toBe("2025-05-26");
    // The older answer arrives last and is dropped.
    await act(async () => autoCalls[1].resolve(answer(`${WEEK}|mw.prayerOpen`, `${WEEK}|mw.part.12`)));
    await act(async () => autoCalls[0].resolve(answer(`${WEEK}|du.mic1`)));
    const rows = [...container.ownerDocument.querySelectorAll("[data-proposal]")].map((r) => r.textContent);
    expect(rows).toEqual(["Prière d’ouvertureBob Arnaud", "mw.part.12Bob Arnaud"]);
    // Grouped under their week, named once.
    const groups = [...container.ownerDocument.querySelectorAll("[data-proposal-week]")];
    expect(groups.map((g) => [g.querySelector("th")!.textContent, g.querySelectorAll("[data-proposal]").length])).toEqual([["3–9 mars", 2]]);
    expect(screen.getByText("Appliquer 2 attributions")).toBeTruthy();

    // A failed apply keeps the dialog open; a successful one closes it. A
    // double click sends one apply: the button is disabled from the first.
    const applyButton = () => screen.getByText("Appliquer 2 attributions").closest("button")!;
    fireEvent.click(applyButton());
    fireEvent.click(applyButton());
    expect(autoCalls).toHaveLength(3);
    expect(applyButton().disabled).toBe(true);
    expect(autoCalls[2].req).toEqual({ weeks: autoCalls[1].req.weeks, overwrite: false, apply: true });
    await act(async () => autoCalls[2].reject("échec"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(applyButton().disabled).toBe(false);
    fireEvent.click(applyButton());
    await act(async () => autoCalls[3].resolve(answer(`${WEEK}|mw.prayerOpen`)));
    expect(screen.queryByRole("dialog")).toBeNull();

    // The count and the redo box are kept for the next opening.
    fireEvent.click(screen.getByText("Assigner automatiquement"));
    expect(autoCalls[4].req.weeks).toHaveLength(13);
  });

  it("empties the chosen weeks only while redoing, and previews again", async () => {
    const map = congregationDoc.getMap("assignments");
    map.set(`${WEEK}|we.speaker`, { name: "Invité", at: 1, by: "t" });
    map.set(`${WEEK}|du.mic1`, { personId: "bob", at: 1, by: "t" });
    map.set("2025-03-10|du.mic1", { personId: "bob", at: 1, by: "t" });
    render(<WeekBoard initialWeek={WEEK} />);
    fireEvent.click(screen.getByText("Assigner automatiquement"));
    fireEvent.click(screen.getByText("Cette semaine"));
    expect(screen.queryByText("Vider ces semaines")).toBeNull();
    fireEvent.click(screen.getByLabelText("Tout refaire"));
    expect(autoCalls.at(-1)!.req).toEqual({ weeks: [WEEK], overwrite: true, apply: false });
    const sent = autoCalls.length;
    // Asked first, naming how many go; refused, nothing changes.
    const asked: string[] = [];
    let yes = false;
    const confirm = vi.spyOn(window, "confirm").mockImplementation((q) => (asked.push(String(q)), yes));
    fireEvent.click(screen.getByText("Vider ces semaines"));
    expect(asked).toEqual(["Vider ces semaines supprime 2 attributions, y compris celles choisies à la main. Continuer ?"]);
    expect(Object.keys(assignments())).toHaveLength(3);
    expect(autoCalls.length).toBe(sent);
    yes = true;
    fireEvent.click(screen.getByText("Vider ces semaines"));
    confirm.mockRestore();
    expect(Object.keys(assignments())).toEqual(["2025-03-10|du.mic1"]);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(autoCalls.length).toBe(sent + 1);
  });
});
