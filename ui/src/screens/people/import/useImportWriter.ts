import { useCallback, useState } from "react";
import { actions, congregationDoc } from "../../../data/store";
import type { ImportOffPage } from "../../../domain/import/importOffPage";
import { applyImportSlices } from "../../../domain/import/planImport";
import { holdEdit } from "../../../kit/heldEdits";

export interface ImportProgress {
  written: number;
  total: number;
}

// Writes fetched at once once the window is closing: the page need not stay
// responsive then, and the close waits for the end only so long.
const ALL_AT_ONCE = 1_000_000;

/**
 * Writes the creates and updates that a worker holds, a slice per
 * transaction, and says how far it is. Until the last slice is stored the
 * window's close waits for it, the rest then written in one transaction: an
 * import is never cut short silently.
 */
export function useImportWriter() {
  const [progress, setProgress] = useState<ImportProgress | undefined>(undefined);
  const write = useCallback((session: ImportOffPage, total: number, atClose = false) => {
    setProgress({ written: 0, total });
    let closing = atClose;
    const take = (from: number, count: number) => session.writes(from, closing ? ALL_AT_ONCE : count);
    const running = applyImportSlices(take, actions.savePerson, (fn) => congregationDoc.transact(fn), undefined, (written) =>
      setProgress({ written, total }),
    );
    // The close hands over once every slice is written; a failure is the dialog's own to show.
    const release = holdEdit(
      {
        current: () => {
          closing = true;
          return running.catch(() => undefined);
        },
      },
      "form",
    );
    void running.then(release, release).finally(() => setProgress(undefined));
    return running;
  }, []);
  return { progress, write };
}
