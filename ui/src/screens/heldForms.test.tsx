// Every form that holds typed work is asked about at the window's close, as
// the native side runs it: kept back for the question, then added or dropped
// on the answer; Escape drops it with its dialog, as before.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Person, Week } from "../data/schema";
import { congregationDoc, loadDocument } from "../data/store";
import { stubNative } from "../testing/fakeNative";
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
    fill: () => {
      openEditor("Disponibilités");
      fillAway();
    },
    written: awayStored,
    alsoWritten: () => stored().lastName === "Royer",
  },
  {
    name: "the outgoing-talk form",
    work: "talk",
    fill: () => {
      openEditor("Attributions");
      change(byLabel("Date"), "2026-07-12");
      change(byLabel("Assemblée"), "Villeurbanne");
    },
    written: () => (stored().outgoing ?? []).some((o) => o.congregation === "Villeurbanne"),
    alsoWritten: () => stored().lastName === "Royer",
  },
  {
    name: "the emergency contact form",
    work: "contact",
    fill: () => {
      openEditor("Contact");
      change(screen.getByPlaceholderText("Épouse, fils…"), "Épouse");
      change(byLabel("Nom"), "Anne");
    },
    written: () => (stored().emergency ?? []).some((c) => c.name === "Anne" && c.relation === "Épouse"),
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
    it(`${form.name}: asked about, kept for Annuler, added on Enregistrer, dropped on Ne pas enregistrer`, async () => {
      form.fill();
      expect(await windowClose()).toBe(form.work);
      expect(form.written()).toBe(false);
      if (form.alsoWritten) expect(form.alsoWritten()).toBe(true);
      // The user who stays finds it as typed, and is asked again.
      expect(await windowClose()).toBe(form.work);
      expect(await windowClose("discard")).toBeNull();
      expect(form.written()).toBe(false);
      expect(await windowClose("save")).toBeNull();
      expect(form.written()).toBe(true);
      // Added: nothing is held any more.
      expect(await windowClose()).toBeNull();
    });

    it(`${form.name}: once gone (Escape), nothing is held nor written`, async () => {
      form.fill();
      fireEvent.keyDown(window, { key: "Escape" });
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
