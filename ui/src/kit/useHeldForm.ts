import { flushSync } from "react-dom";
import type { HeldWork } from "../bridge/bridge";
import { useHeldEdit } from "../data/hooks";
import type { HeldStage } from "./heldEdits";

/**
 * A small form whose typed entry is added only by its own button (an
 * absence, a talk, a contact): at the window's close, while anything is
 * typed, the user is asked; "Enregistrer" adds it as the button would, when it
 * can be added. Escape and "Annuler" drop it with the dialog, as before.
 */
export function useHeldForm(work: HeldWork, typed: boolean, add: (() => void) | undefined, stage: HeldStage = "part"): void {
  useHeldEdit(
    () => {
      if (!typed || !add) return;
      // Drawn at once: the dialog that holds the form, asked next, sees the entry.
      flushSync(add);
    },
    stage,
    () => typed,
    work,
  );
}
