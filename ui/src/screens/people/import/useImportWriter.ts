import { useCallback, useState } from "react";
import { actions, congregationDoc } from "../../../data/store";
import type { ImportOffPage } from "../../../domain/import/importOffPage";
import { applyImportSlices } from "../../../domain/import/planImport";
import { holdEdit } from "../../../kit/heldEdits";

export interface ImportProgress {
  written: number;
  total: number;
}

/**
 * Writes the creates and updates that a worker holds, a slice per
 * transaction, and says how far it is. Until the last slice is stored the
 * window's close waits for it: an import is never cut short silently.
 */
export function useImportWriter() {
  const [progress, setProgress] = useState<ImportProgress | undefined>(undefined);
  const write = useCallback((session: ImportOffPage, total: number) => {
    setProgress({ written: 0, total });
    const running = applyImportSlices(session.writes, actions.savePerson, (fn) => congregationDoc.transact(fn), undefined, (written) =>
      setProgress({ written, total }),
    );
    // The close hands over once every slice is written; a failure is the dialog's own to show.
    const release = holdEdit({ current: () => running.catch(() => undefined) }, "form");
    void running.then(release, release).finally(() => setProgress(undefined));
    return running;
  }, []);
  return { progress, write };
}
