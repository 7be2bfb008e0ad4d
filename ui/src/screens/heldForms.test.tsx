// Every form that holds typed work is asked about at the window's close, as
// the native side runs it: kept back for the question, then added or dropped
// on the answer; Escape drops it with its dialog once the user said so.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Person, Week } from "../data/schema";
import { congregationDoc, loadDocument } from "../data/store";
import { boundValue, longValueEditedText, longValueText } from "../domain/valueBound";
import { stubHeldLeft, stubNative } from "../testing/fakeNative";
import { DeclareAwayDialog } from "./people/DeclareAwayDialog";
import { PersonEditor } from "./people/PersonEditor";
import { SpecialWeekDialog } from "./planning/SpecialWeekDialog";

beforeAll(async () => {
  stubNative(new Y.Doc());
  await loadDocument();
});

const luc: Person = {
  id: "luc0000000000001", firstName: "Luc", lastName: "Roy", gender: "M", status: "publisher",
  privileges: ["publicTalk"], active: true, updatedAt: 1,
};
const WEEK = "2026-07-06";

const people = () => congregationDoc.getMap("people").toJSON() as Record<string, Person>;
const stored = () => people()[luc.id];

beforeEach(() => {
  congregationDoc.transact(() => {
    congregationDoc.getMap("people").clear();
    congregationDoc.getMap("people").set(luc.id, luc);
    congregationDoc.getMap("programs").clear();
  });
});
afterEach(cleanup);

async function windowClose(choice?: string) {
  let answer: unknown;
  await act(async () => {
    answer = await window.__QUORVEL__!.beforeClose(choice);
  });
  return answer;
}

const change = (el: Element, value: string) => fireEvent.change(el, { target: { value } });
const byLabel = (label: string) => screen.getByLabelText(label);

function fillAway() {
  const dates = document.querySelectorAll("[data-away-form] input[type=date]");
  change(dates[0], "2026-07-01");
  change(dates[1], "2026-07-15");
  change(screen.getByPlaceholderText("Vacances, travail, santé…"), "Vacances à la mer");
}
const awayStored = () => (stored().away ?? []).some((a) => a.note === "Vacances à la mer");

// The editor of a known person, on a tab, one other field changed.
function Editor() {
  const [open, setOpen] = useState(true);
  return open ? <PersonEditor draft={{ ...luc, away: [] }} onClose={() => setOpen(false)} /> : null;
}
function openEditor(tab: string) {
  render(<Editor />);
  change(byLabel("Nom"), "Royer");
  fireEvent.click(screen.getByText(tab));
}

// The editor's small forms, each filled on its tab.
function fillEditorAway() {
  openEditor("Disponibilités");
  fillAway();
}
function fillTalk() {
  openEditor("Attributions");
  change(byLabel("Date"), "2026-07-12");
  change(byLabel("Assemblée"), "Villeurbanne");
}
const talkStored = () => (stored().outgoing ?? []).some((o) => o.congregation === "Villeurbanne");
function fillContact() {
  openEditor("Contact");
  change(screen.getByPlaceholderText("Épouse, fils…"), "Épouse");
  change(byLabel("Nom"), "Anne");
}
const contactStored = () => (stored().emergency ?? []).some((c) => c.name === "Anne" && c.relation === "Épouse");

function Declare() {
  const [open, setOpen] = useState(true);
  return <DeclareAwayDialog open={open} people={[luc]} onClose={() => setOpen(false)} />;
}
function Special() {
  const [open, setOpen] = useState(true);
  return <SpecialWeekDialog open={open} onClose={() => setOpen(false)} week={WEEK} current={undefined} />;
}

interface HeldForm {
  name: string;
  work: string;
  fill: () => void;
  written: () => boolean;
  /** What else the close writes without asking. */
  alsoWritten?: () => boolean;
}

const forms: HeldForm[] = [
  {
    name: "« Déclarer une absence »",
    work: "away",
    fill: () => {
      render(<Declare />);
      change(byLabel("Qui ?"), luc.id);
      fillAway();
    },
    written: awayStored,
  },
  {
    name: "the person editor's absence form",
    work: "away",
    fill: fillEditorAway,
    written: awayStored,
    alsoWritten: () => stored().lastName === "Royer",
  },
  {
    name: "the outgoing-talk form",
    work: "talk",
    fill: fillTalk,
    written: talkStored,
    alsoWritten: () => stored().lastName === "Royer",
  },
  {
    name: "the emergency contact form",
    work: "contact",
    fill: fillContact,
    written: contactStored,
    alsoWritten: () => stored().lastName === "Royer",
  },
  {
    name: "the special-week dialog",
    work: "week",
    fill: () => {
      render(<Special />);
      change(document.querySelector("[data-event-input]")!, "Mémorial");
    },
    written: () => (congregationDoc.getMap("programs").get(WEEK) as Week | undefined)?.event === "Mémorial",
  },
];

describe("a form holding typed work at the window's close", () => {
  for (const form of forms) {
    it(`${form.name}: asked about, kept for Annuler, added on Enregistrer`, async () => {
      form.fill();
      expect(await windowClose()).toBe(form.work);
      expect(form.written()).toBe(false);
      if (form.alsoWritten) expect(form.alsoWritten()).toBe(true);
      // The user who stays finds it as typed, and is asked again.
      expect(await windowClose()).toBe(form.work);
      expect(form.written()).toBe(false);
      expect(await windowClose("save")).toBeNull();
      expect(form.written()).toBe(true);
      // Added: nothing is held any more.
      expect(await windowClose()).toBeNull();
    });

    it(`${form.name}: a signal adds it as Enregistrer would, asking nothing`, async () => {
      form.fill();
      expect(await windowClose("discard")).toBeNull();
      expect(form.written()).toBe(true);
      if (form.alsoWritten) expect(form.alsoWritten()).toBe(true);
      expect(await windowClose()).toBeNull();
    });

    it(`${form.name}: once dropped (Escape, then « Abandonner »), nothing is held nor written`, async () => {
      form.fill();
      fireEvent.keyDown(window, { key: "Escape" });
      fireEvent.click(screen.getByRole("button", { name: "Abandonner" }));
      expect(await windowClose()).toBeNull();
      expect(await windowClose("save")).toBeNull();
      expect(form.written()).toBe(false);
    });
  }

  it("nothing typed, nothing asked", async () => {
    render(<Declare />);
    change(byLabel("Qui ?"), luc.id);
    expect(await windowClose()).toBeNull();
    cleanup();
    render(<Special />);
    expect(await windowClose()).toBeNull();
  });
});

// The editor's small forms, filled on their tab, then another tab shown and
// one of its fields changed.
const editorForms = [
  {
    name: "an absence",
    work: "away",
    fill: fillEditorAway,
    half: () => {
      openEditor("Disponibilités");
      change(document.querySelectorAll("[data-away-form] input[type=date]")[0], "2026-07-01");
    },
    problem: "Indiquez les dates « Du » et « Au » de l’absence.",
    form: "[data-away-form]",
    written: awayStored,
    elsewhere: "Contact",
  },
  {
    name: "an outgoing talk",
    work: "talk",
    fill: fillTalk,
    half: () => {
      openEditor("Attributions");
      change(byLabel("Date"), "2026-07-12");
    },
    problem: "Indiquez la date et l’assemblée du discours.",
    form: "[data-talk-form]",
    written: talkStored,
    elsewhere: "Contact",
  },
  {
    name: "an emergency contact",
    work: "contact",
    fill: fillContact,
    half: () => {
      openEditor("Contact");
      change(byLabel("Téléphone"), "06 11 22 33 44");
    },
    problem: "Indiquez le nom du contact.",
    form: "[data-contact-form]",
    written: contactStored,
    elsewhere: "Profil",
  },
];

function showTab(label: string) {
  fireEvent.click(screen.getByRole("tab", { name: label }));
}
// A field of the tab shown changed, as the user would after leaving the form.
function changeElsewhere(tab: string) {
  showTab(tab);
  if (tab === "Contact") change(byLabel("Mobile"), "06 99 88 77 66");
  else change(byLabel("Prénom"), "Lucien");
}
const elsewhereWritten = (tab: string) => (tab === "Contact" ? stored().phone === "06 99 88 77 66" : stored().firstName === "Lucien");
const problemShown = () => document.querySelector("[data-form-problem]")?.textContent ?? null;
const editorOpen = () => screen.queryByRole("tab", { name: "Profil" }) !== null;

describe("the person editor's small forms live as long as the editor", () => {
  for (const form of editorForms) {
    it(`${form.name} typed, then another tab: kept as typed, asked about at the close, added on Enregistrer`, async () => {
      form.fill();
      changeElsewhere(form.elsewhere);
      expect(await windowClose()).toBe(form.work);
      // The other tab's change is written; the entry waits for the answer.
      expect(elsewhereWritten(form.elsewhere)).toBe(true);
      expect(form.written()).toBe(false);
      expect(await windowClose("save")).toBeNull();
      expect(form.written()).toBe(true);
      expect(await windowClose()).toBeNull();
    });

    it(`${form.name} typed, then another tab: a signal adds it with the person`, async () => {
      form.fill();
      changeElsewhere(form.elsewhere);
      expect(await windowClose("discard")).toBeNull();
      expect(form.written()).toBe(true);
      expect(elsewhereWritten(form.elsewhere)).toBe(true);
    });

    it(`${form.name} typed, then another tab, then back: the form as typed`, () => {
      form.fill();
      const typed = [...document.querySelectorAll(`${form.form} input, ${form.form} select`)].map((el) => (el as HTMLInputElement).value);
      // Every fill types two fields at least.
      expect(typed.filter((v) => v !== "" && v !== "all").length).toBeGreaterThanOrEqual(2);
      changeElsewhere(form.elsewhere);
      expect(document.querySelector(form.form)).toBeNull();
      showTab(editorTabLabel[form.work]);
      expect([...document.querySelectorAll(`${form.form} input, ${form.form} select`)].map((el) => (el as HTMLInputElement).value)).toEqual(typed);
    });

    it(`the editor's Enregistrer takes ${form.name} typed with the person and closes`, () => {
      form.fill();
      changeElsewhere(form.elsewhere);
      fireEvent.click(screen.getByRole("button", { name: "Enregistrer" }));
      expect(editorOpen()).toBe(false);
      expect(form.written()).toBe(true);
      expect(elsewhereWritten(form.elsewhere)).toBe(true);
    });

    it(`the editor's Enregistrer with ${form.name} that cannot be added: the editor stays on its form with the error, nothing written`, () => {
      form.half();
      changeElsewhere(form.elsewhere);
      fireEvent.click(screen.getByRole("button", { name: "Enregistrer" }));
      expect(editorOpen()).toBe(true);
      expect(screen.getByRole("tab", { selected: true }).textContent).toBe(editorTabLabel[form.work]);
      expect(document.querySelector(form.form)).not.toBeNull();
      expect(problemShown()).toBe(form.problem);
      expect(stored().lastName).toBe("Roy");
      expect(elsewhereWritten(form.elsewhere)).toBe(false);
    });

    it(`${form.name} that cannot be added, Enregistrer at the close: the window stays, the form shown with its error; a signal names it`, async () => {
      form.half();
      changeElsewhere(form.elsewhere);
      expect(await windowClose()).toBe(form.work);
      expect(problemShown()).toBeNull();
      expect(await windowClose("save")).toBe("stay");
      expect(editorOpen()).toBe(true);
      expect(screen.getByRole("tab", { selected: true }).textContent).toBe(editorTabLabel[form.work]);
      expect(problemShown()).toBe(form.problem);
      const left = await leftAtSignal();
      // Named with the person as the editor holds it.
      expect(left).toEqual([{ work: form.work, who: form.elsewhere === "Profil" ? "Lucien Royer" : "Luc Royer" }]);
    });
  }
});

const editorTabLabel: Record<string, string> = { away: "Disponibilités", talk: "Attributions", contact: "Contact" };

// The close of a signal, and what the page told the native side to name at the next start.
async function leftAtSignal() {
  const left = stubHeldLeft();
  try {
    expect(await windowClose("discard")).toBeNull();
  } finally {
    stubNative(new Y.Doc());
  }
  return left;
}

describe("« Déclarer une absence » with only « Du »", () => {
  it("Enregistrer at the close keeps the window, the error shown; a signal names the absence and whose", async () => {
    render(<Declare />);
    change(byLabel("Qui ?"), luc.id);
    change(document.querySelectorAll("[data-away-form] input[type=date]")[0], "2026-07-01");
    expect(await windowClose()).toBe("away");
    expect(await windowClose("save")).toBe("stay");
    expect(problemShown()).toBe("Indiquez les dates « Du » et « Au » de l’absence.");
    expect(await leftAtSignal()).toEqual([{ work: "away", who: "Luc Roy" }]);
    expect(stored().away).toBeUndefined();
  });
});

describe("a stored note longer than the editor shows", () => {
  const notes = "n".repeat(5_999) + "Z";
  const longWord = () => document.querySelector("[data-long-value]")?.textContent ?? null;

  it("is told kept whole, then told cut once edited; once the close wrote it, nothing longer is stored and nothing is told", async () => {
    congregationDoc.getMap("people").set(luc.id, { ...luc, notes });
    render(<PersonEditor draft={boundValue({ ...luc, notes })} onClose={() => {}} />);
    fireEvent.click(screen.getByText("Contact"));
    expect(longWord()).toBe(longValueText(6_000));
    change(document.querySelector("[data-notes]")!, "Vient en bus");
    expect(longWord()).toBe(longValueEditedText());
    // A contact typed keeps the editor open through the close's question; the note is written meanwhile.
    change(byLabel("Nom"), "Anne");
    expect(await windowClose()).toBe("contact");
    expect(stored().notes).toBe("Vient en bus");
    expect(longWord()).toBeNull();
  });
});
