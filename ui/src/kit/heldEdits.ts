// Some fields write only when the user leaves them. Until then they hold the
// text typed; the window's close asks each of them to write it first, fields
// before the dialogs that hold them (a dialog saves what its fields just
// handed over), waits for the writes that return a promise (commands to the
// native side), then until the native side has answered every document send,
// so that its own check at close sees the change. What needs the user's word
// first (a new record, a form filled but not added) is kept back and told to
// the native side, which asks. What cannot be written as it is (a form half
// filled) keeps the window open on "Enregistrer", its error shown; under a
// signal it is named for the next start.

import { api } from "../bridge/api";
import type { CloseAnswer, CloseChoice, HeldWork, LeftWork } from "../bridge/bridge";

export interface HeldEdit {
  /**
   * Writes what the field holds; does nothing when it holds nothing new. A
   * promise returned is waited for. `choice`: the close's, "discard" when
   * nobody may be there (a signal): what can be written then is.
   */
  current: (choice: CloseChoice) => unknown;
  /**
   * Whether what it holds needs the user's word before it is written (a new
   * record never saved): asked after the fields have handed over.
   */
  asks?: () => boolean;
  /** What the question names when it asks; "person" when not given. */
  work?: HeldWork;
  /**
   * Whether what it asks about cannot be written as it is (a date missing),
   * under this choice. Not written then: "save" calls `show` and the window
   * stays; a signal names it for the next start.
   */
  blocked?: (choice: CloseChoice) => boolean;
  /** Shows the form with what keeps it from being written. */
  show?: () => void;
  /** Whose work it is, named at the next start ("" when nobody's yet). */
  who?: () => string;
  /**
   * Whether it holds typed work not recorded yet, which a display restart
   * would lose; `asks` when not given.
   */
  holds?: () => boolean;
}

/**
 * Fields hand over first, then the small forms inside a dialog (an absence
 * not yet added to the person's list), then the dialogs that hold them.
 */
export type HeldStage = "field" | "part" | "form";

const stages: HeldStage[] = ["field", "part", "form"];
const held: Record<HeldStage, Set<HeldEdit>> = { field: new Set(), part: new Set(), form: new Set() };

const watchers = new Set<() => void>();

export function holdEdit(edit: HeldEdit, stage: HeldStage = "field"): () => void {
  held[stage].add(edit);
  for (const watch of watchers) watch();
  return () => {
    held[stage].delete(edit);
    for (const watch of watchers) watch();
  };
}

/** Runs `watch` whenever an edit is held or let go; answers the end of it. */
export function watchHeldEdits(watch: () => void): () => void {
  watchers.add(watch);
  return () => {
    watchers.delete(watch);
  };
}

/** What the held edits hold typed now: its kind (none for a field's text) and whose. */
export interface TypedWork {
  work?: HeldWork;
  who: string;
}

export function typedNow(): TypedWork[] {
  const out: TypedWork[] = [];
  for (const stage of stages) {
    for (const edit of held[stage]) {
      try {
        if (!(edit.holds?.() ?? edit.asks?.() ?? false)) continue;
        out.push({ work: stage === "field" ? edit.work : (edit.work ?? "person"), who: edit.who?.() ?? "" });
      } catch (e) {
        console.error("held edit:", e);
      }
    }
  }
  return out;
}

export async function commitHeldEdits(settled: () => Promise<void>, choice: CloseChoice = "ask"): Promise<CloseAnswer> {
  const writes: Promise<unknown>[] = [];
  const kept = new Set<HeldWork>();
  const left: LeftWork[] = [];
  let stay = false;
  for (const stage of stages) {
    for (const edit of [...held[stage]]) {
      try {
        if (edit.asks?.()) {
          if (choice === "ask") {
            kept.add(edit.work ?? "person");
            continue;
          }
          if (edit.blocked?.(choice)) {
            if (choice === "save") {
              edit.show?.();
              stay = true;
            } else {
              left.push({ work: edit.work ?? "person", who: edit.who?.() ?? "" });
            }
            continue;
          }
        }
        const write = edit.current(choice);
        if (write instanceof Promise) writes.push(write);
      } catch (e) {
        // One faulty field must not keep the others' text from the document.
        console.error("held edit:", e);
      }
    }
  }
  // Named for the next start; the signal's close goes on whatever the answer.
  if (left.length > 0) writes.push(api.left(left));
  // A failed write is the field's own to show; the close goes on.
  await Promise.allSettled(writes);
  await settled();
  if (stay) return "stay";
  // One kind is named in the question; several are asked about together.
  if (kept.size === 0) return null;
  return kept.size === 1 ? [...kept][0] : "several";
}
