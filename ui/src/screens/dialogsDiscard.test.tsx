// Every dialog, a press on its overlay or Escape: with nothing typed it closes
// at once; with typed work it asks « Abandonner la saisie ? », « Continuer la
// saisie » (the focused answer, also the question's own Escape and a press
// outside it) keeps everything, « Abandonner » closes and nothing is held.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ReactElement } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { Person } from "../data/schema";
import { congregationDoc, loadDocument } from "../data/store";
import type { Slot } from "../domain/slots";
import { DISCARD_TITLE } from "../kit/Modal";
import { stubNative } from "../testing/fakeNative";
import { StartNotice } from "../shell/StartNotice";
import { newPersonDraft } from "../domain/people/personDraft";
import { DeclareAwayDialog } from "./people/DeclareAwayDialog";
import { ImportPeopleDialog } from "./people/import/ImportPeopleDialog";
import { PasteListDialog } from "./people/PasteListDialog";
import { PersonEditor } from "./people/PersonEditor";
import { ProfileChooser } from "./people/ProfileChooser";
import { AutoAssignDialog } from "./planning/AutoAssignDialog";
import { PersonPicker } from "./planning/PersonPicker";
import { SpecialWeekDialog } from "./planning/SpecialWeekDialog";
import { SpaceDialog } from "./sharing/SpaceDialog";

beforeAll(async () => {
  stubNative(new Y.Doc());
  await loadDocument();
});

const luc: Person = {
  id: "luc0000000000001", firstName: "Luc", lastName: "Roy", gender: "M", status: "elder",
  privileges: ["publicTalk"], active: true, updatedAt: 1,
};
const WEEK = "2027-04-05";

beforeEach(() => {
  congregationDoc.transact(() => {
    congregationDoc.getMap("people").clear();
    congregationDoc.getMap("people").set(luc.id, luc);
    congregationDoc.getMap("programs").clear();
  });
});
afterEach(() => {
  cleanup();
  window.history.replaceState(null, "", "/");
});

// Reading a file or a list runs one task later, as in the worker: a generous bound.
const later = { timeout: 30000 };
const change = (el: Element, value: string) => fireEvent.change(el, { target: { value } });
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const passphrase = () => document.querySelector("input[type=password]") as HTMLInputElement;
const valueOf = (el: Element | null) => (el as HTMLInputElement | null)?.value;

const speaker: Slot = { key: "we.speaker", meeting: "weekend", label: "Orateur", privilege: "publicTalk", allowFreeText: true };

function fillAway() {
  const dates = document.querySelectorAll("[data-away-form] input[type=date]");
  change(dates[0], "2027-04-01");
  change(dates[1], "2027-04-15");
  change(screen.getByPlaceholderText("Vacances, travail, santé…"), "Vacances à la mer");
}
const awayKept = () => valueOf(screen.queryByPlaceholderText("Vacances, travail, santé…")) === "Vacances à la mer";

interface DialogCase {
  name: string;
  /** The dialog's title, as the box is named. */
  title: string;
  /** The dialog, open; `close` is its owner's. */
  dialog: (open: boolean, close: () => void) => ReactElement | null;
  /** The steps to it that type nothing (a tab, a choice). */
  reach?: () => unknown;
  /** Types its work; none for a dialog where nothing is typed. */
  type?: () => unknown;
  /** Whether the work typed is there as typed. */
  kept?: () => boolean;
}

const cases: DialogCase[] = [
  {
    name: "a new person's names",
    title: "Nouvelle personne",
    dialog: (open, close) => (open ? <PersonEditor draft={newPersonDraft()} onClose={close} /> : null),
    reach: () => fireEvent.click(document.querySelector("[data-profile]")!),
    type: () => {
      change(field("Prénom"), "Luc");
      change(field("Nom"), "Collé");
    },
    kept: () => field("Prénom").value === "Luc" && field("Nom").value === "Collé",
  },
  {
    name: "an existing person's notes",
    title: "Luc Roy",
    dialog: (open, close) => (open ? <PersonEditor draft={{ ...luc }} onClose={close} /> : null),
    reach: () => fireEvent.click(screen.getByRole("tab", { name: "Contact" })),
    type: () => change(document.querySelector("[data-notes]")!, "Vient en bus"),
    kept: () => valueOf(document.querySelector("[data-notes]")) === "Vient en bus",
  },
  {
    name: "an absence typed in the editor",
    title: "Luc Roy",
    dialog: (open, close) => (open ? <PersonEditor draft={{ ...luc }} onClose={close} /> : null),
    reach: () => fireEvent.click(screen.getByRole("tab", { name: "Disponibilités" })),
    type: fillAway,
    kept: awayKept,
  },
  {
    name: "the profile chooser",
    title: "Nouvelle personne",
    dialog: (open, close) => (open ? <ProfileChooser onChoose={() => {}} onClose={close} /> : null),
  },
  {
    name: "« Déclarer une absence »",
    title: "Déclarer une absence",
    dialog: (open, close) => <DeclareAwayDialog open={open} people={[luc]} onClose={close} />,
    reach: () => change(field("Qui ?"), luc.id),
    type: fillAway,
    kept: awayKept,
  },
  {
    name: "the guest speaker",
    title: "Orateur",
    dialog: (open, close) => (
      <PersonPicker
        ctx={open ? { weekOf: WEEK, slot: speaker, busy: new Set(), lastFor: () => undefined } : undefined}
        people={[luc]}
        onPick={close}
        onClose={close}
      />
    ),
    type: () => change(screen.getByPlaceholderText("Orateur invité (nom, assemblée)"), "Paul Durand, Lyon"),
    kept: () => valueOf(screen.getByPlaceholderText("Orateur invité (nom, assemblée)")) === "Paul Durand, Lyon",
  },
  {
    name: "the special week",
    title: "Semaine sans réunion d’assemblée",
    dialog: (open, close) => <SpecialWeekDialog open={open} onClose={close} week={WEEK} current={undefined} />,
    type: () => change(document.querySelector("[data-event-input]")!, "Mémorial"),
    kept: () => valueOf(document.querySelector("[data-event-input]")) === "Mémorial",
  },
  {
    name: "the passphrase",
    title: "Créer un espace partagé",
    dialog: (open, close) => (open ? <SpaceDialog mode="create" defaultName="Assemblée" onClose={close} /> : null),
    type: () => change(passphrase(), "cheval correct pile agrafe"),
    kept: () => passphrase().value === "cheval correct pile agrafe",
  },
  {
    name: "the import preview",
    title: "Importer des personnes",
    dialog: (open, close) => <ImportPeopleDialog open={open} onClose={close} />,
    type: async () => {
      const input = document.querySelector("input[data-import-file]") as HTMLInputElement;
      fireEvent.change(input, { target: { files: [new File(["Prénom;Nom\nLéa;Morel\n"], "liste.csv")] } });
      await screen.findByText("Importer (1 nouvelle, 0 mise à jour)", {}, later);
    },
    kept: () => screen.queryByText("Importer (1 nouvelle, 0 mise à jour)") !== null,
  },
  {
    name: "the paste list",
    title: "Importer une liste",
    dialog: (open, close) => <PasteListDialog open={open} onClose={close} />,
    type: async () => {
      change(field("Liste"), "Luc Collé");
      await screen.findByText("Ajouter 1 personne", {}, later);
    },
    kept: () => field("Liste").value === "Luc Collé",
  },
  {
    name: "« Assigner automatiquement »",
    title: "Assigner automatiquement",
    dialog: (open, close) => <AutoAssignDialog open={open} onClose={close} week={WEEK} />,
  },
  {
    name: "a notice at start",
    title: "Affichage redémarré",
    dialog: () => {
      window.history.replaceState(null, "", "/?restarted");
      return <StartNotice />;
    },
    // The notice waits for what the page before held typed.
    reach: async () => {
      await screen.findByRole("dialog", { name: "Affichage redémarré" });
    },
  },
];

function Owner({ dialog }: { dialog: DialogCase["dialog"] }) {
  const [open, setOpen] = useState(true);
  const close = () => setOpen(false);
  return dialog(open, close);
}

async function opened(c: DialogCase) {
  render(<Owner dialog={c.dialog} />);
  await c.reach?.();
}

const shown = (title: string) => screen.queryByRole("dialog", { name: title }) !== null;
const asked = () => shown(DISCARD_TITLE);
const overlayOf = (title: string) => screen.getByRole("dialog", { name: title }).parentElement!;

type Leave = "a press on the overlay" | "Escape";
const leaves: Leave[] = ["a press on the overlay", "Escape"];

function leave(how: Leave, title: string) {
  if (how === "Escape") fireEvent.keyDown(document.activeElement ?? window, { key: "Escape" });
  else fireEvent.mouseDown(overlayOf(title));
}

async function windowClose(choice?: string) {
  let answer: unknown;
  await act(async () => {
    answer = await window.__QUORVEL__!.beforeClose(choice);
  });
  return answer;
}

describe("a press outside a dialog or Escape", () => {
  for (const c of cases) {
    for (const how of leaves) {
      it(`${c.name}, nothing typed: ${how} closes it at once`, async () => {
        await opened(c);
        expect(shown(c.title)).toBe(true);
        leave(how, c.title);
        expect(asked()).toBe(false);
        expect(shown(c.title)).toBe(false);
      });

      if (!c.type) continue;
      it(`${c.name}, typed: ${how} asks; « Continuer la saisie » keeps it, « Abandonner » closes it`, async () => {
        await opened(c);
        await c.type!();
        expect(c.kept!()).toBe(true);

        leave(how, c.title);
        expect(asked()).toBe(true);
        // The answer that keeps the work has the focus.
        expect(document.activeElement?.textContent).toBe("Continuer la saisie");
        fireEvent.click(screen.getByRole("button", { name: "Continuer la saisie" }));
        expect(asked()).toBe(false);
        expect(shown(c.title)).toBe(true);
        expect(c.kept!()).toBe(true);

        // The question's own Escape and a press outside it keep the work too.
        leave(how, c.title);
        fireEvent.keyDown(document.activeElement!, { key: "Escape" });
        expect(asked()).toBe(false);
        leave(how, c.title);
        fireEvent.mouseDown(overlayOf(DISCARD_TITLE));
        expect(asked()).toBe(false);
        expect(shown(c.title)).toBe(true);
        expect(c.kept!()).toBe(true);

        leave(how, c.title);
        fireEvent.click(screen.getByRole("button", { name: "Abandonner" }));
        expect(asked()).toBe(false);
        expect(shown(c.title)).toBe(false);
        // Dropped: the window's close holds nothing of it.
        expect(await windowClose()).toBeNull();
      });
    }
  }
});
