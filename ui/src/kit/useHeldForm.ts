import { flushSync } from "react-dom";
import type { HeldWork } from "../bridge/bridge";
import { useHeldEdit } from "../data/hooks";
import type { HeldStage } from "./heldEdits";

export interface HeldFormOptions {
  /** Why the entry cannot be added as typed, or null (the default) when it can. */
  problem?: string | null;
  /** Shows the form with its problem (its tab, its error). */
  show?: () => void;
  /** Whose entry it is, named at the next start when a signal cannot add it. */
  who?: () => string;
  stage?: HeldStage;
}

/**
 * A small form whose typed entry is added only by its own button (an
 * absence, a talk, a contact): at the window's close, while anything is
 * typed, the user is asked; "Enregistrer" adds it as the button would, or,
 * when it cannot be added, shows why and the window stays. A signal adds
 * what can be added and names the rest for the next start. Escape and
 * "Annuler" drop it with the dialog, as before.
 */
export function useHeldForm(work: HeldWork, typed: boolean, add: () => void, { problem = null, show = () => {}, who = () => "", stage = "part" }: HeldFormOptions = {}): void {
  useHeldEdit(
    () => {
      if (!typed || problem !== null) return;
      // Drawn at once: the dialog that holds the form, asked next, sees the entry.
      flushSync(add);
    },
    stage,
    () => typed,
    work,
    {
      blocked: () => problem !== null,
      show: () => flushSync(show),
      who,
    },
  );
}
