import { useState } from "react";
import type { HeldWork } from "../../bridge/bridge";
import { optList, type Away } from "../../data/schema";
import {
  awayOf,
  awayProblem,
  awayTyped,
  contactOf,
  contactProblem,
  contactTyped,
  emptyAway,
  emptyContact,
  emptyTalk,
  talkOf,
  talkProblem,
  talkTyped,
  type AwayEntry,
  type ContactEntry,
  type TalkEntry,
} from "../../domain/people/entryForms";
import type { PersonDraft } from "../../domain/people/personDraft";
import { personName } from "../../domain/vocabulary";
import { useHeldForm } from "../../kit/useHeldForm";
import type { EditorTab } from "./PersonEditor";

/** What a tab gets to show one small form. */
export interface EntryProps<E> {
  entry: E;
  onEntry: (entry: E) => void;
  onAdd: () => void;
  /** Shown once a save or the close found it could not be added. */
  problem: string | null;
}

interface Folded {
  draft: PersonDraft;
  family: Away[];
}

interface SlotBase {
  work: HeldWork;
  tab: EditorTab;
  typed: boolean;
  problem: string | null;
  fold: (into: Folded) => Folded;
  /** Empties the form once its entry is added. */
  reset: () => void;
}

interface Slot<E> extends SlotBase {
  entry: E;
  set: (entry: E) => void;
}

interface Owner {
  draft: PersonDraft;
  setDraft: (draft: PersonDraft) => void;
  familyAways: Away[];
  setFamilyAways: (list: Away[]) => void;
  addToFamily: boolean;
  setTab: (tab: EditorTab) => void;
}

/**
 * The person editor's small forms (an absence, an outgoing talk, an
 * emergency contact), held by the editor rather than by the tab that shows
 * them: switching tabs keeps them as typed. Each is asked about at the
 * window's close; the editor's save takes the complete ones with the person.
 */
export function useEditorEntries({ draft, setDraft, familyAways, setFamilyAways, addToFamily, setTab }: Owner) {
  const [away, setAway] = useState<AwayEntry>(emptyAway);
  const [talk, setTalk] = useState<TalkEntry>(emptyTalk);
  const [contact, setContact] = useState<ContactEntry>(emptyContact);
  // The forms whose error a save or the close has shown.
  const [flagged, setFlagged] = useState<ReadonlySet<HeldWork>>(new Set());

  // The talk form is there only for a brother who gives public talks.
  const talkShown = draft.gender !== "F" && optList(draft.privileges).includes("publicTalk");

  const slots: [Slot<AwayEntry>, Slot<TalkEntry>, Slot<ContactEntry>] = [
    {
      work: "away",
      tab: "availability",
      entry: away,
      set: setAway,
      reset: () => setAway(emptyAway),
      typed: awayTyped(away),
      problem: awayProblem(away),
      fold: ({ draft: d, family }) => {
        const entry = awayOf(away);
        return {
          draft: { ...d, away: [...optList(d.away), entry] },
          family: d.familyHead === true && addToFamily ? [...family, entry] : family,
        };
      },
    },
    {
      work: "talk",
      tab: "parts",
      entry: talk,
      set: setTalk,
      reset: () => setTalk(emptyTalk),
      typed: talkShown && talkTyped(talk),
      problem: talkProblem(talk),
      fold: ({ draft: d, family }) => ({ draft: { ...d, outgoing: [...optList(d.outgoing), talkOf(talk)] }, family }),
    },
    {
      work: "contact",
      tab: "contact",
      entry: contact,
      set: setContact,
      reset: () => setContact(emptyContact),
      typed: contactTyped(contact),
      problem: contactProblem(contact),
      fold: ({ draft: d, family }) => ({ draft: { ...d, emergency: [...optList(d.emergency), contactOf(contact)] }, family }),
    },
  ];

  const unflag = (work: HeldWork) =>
    setFlagged((set) => {
      if (!set.has(work)) return set;
      const next = new Set(set);
      next.delete(work);
      return next;
    });

  const add = (slot: SlotBase) => {
    if (slot.problem !== null) return;
    const next = slot.fold({ draft, family: familyAways });
    setDraft(next.draft);
    if (next.family !== familyAways) setFamilyAways(next.family);
    slot.reset();
    unflag(slot.work);
  };

  const show = (blocked: SlotBase[]) => {
    if (blocked.length === 0) return;
    setFlagged((set) => new Set([...set, ...blocked.map((s) => s.work)]));
    setTab(blocked[0].tab);
  };

  const props = <E,>(slot: Slot<E>): EntryProps<E> => ({
    entry: slot.entry,
    onEntry: slot.set,
    onAdd: () => add(slot),
    problem: slot.typed && flagged.has(slot.work) ? slot.problem : null,
  });

  const who = () => personName(draft);
  const held = (slot: SlotBase) => ({ problem: slot.problem, show: () => show([slot]), who });
  useHeldForm("away", slots[0].typed, () => add(slots[0]), held(slots[0]));
  useHeldForm("talk", slots[1].typed, () => add(slots[1]), held(slots[1]));
  useHeldForm("contact", slots[2].typed, () => add(slots[2]), held(slots[2]));

  // The person as a save would write it: the complete entries added.
  let folded: Folded = { draft, family: familyAways };
  for (const slot of slots) if (slot.typed && slot.problem === null) folded = slot.fold(folded);

  return {
    away: props(slots[0]),
    talk: props(slots[1]),
    contact: props(slots[2]),
    folded,
    /** Whether any of the forms holds typed text. */
    typed: slots.some((slot) => slot.typed),
    /** Whether a save may go on; when not, the first form in the way is shown with its error. */
    mayWrite: () => {
      const blocked = slots.filter((slot) => slot.typed && slot.problem !== null);
      show(blocked);
      return blocked.length === 0;
    },
  };
}
