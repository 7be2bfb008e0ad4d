import { useCallback, useState } from "react";
import { api, type ImportKind } from "../../../bridge/api";
import type { CloseChoice } from "../../../bridge/bridge";
import { actions, congregationDoc, docSettled } from "../../../data/store";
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
 * import is never cut short silently. A signal's close (nobody may be there,
 * and the program must end within its bound) stops after the slice under
 * way: the native side keeps the import's mark, how many rows it holds, and
 * the next start says how far it went. An import is ended, for the page and
 * for the close, only once that mark is gone: a close that writes it (its
 * « Enregistrer ») waits for the mark's end too, and the next start says
 * nothing of an import that ended.
 */
export function useImportWriter(what: ImportKind = "people") {
  const [progress, setProgress] = useState<ImportProgress | undefined>(undefined);
  const write = useCallback((session: ImportOffPage, total: number, atClose = false) => {
    setProgress({ written: 0, total });
    // Started by the close itself: written whole at once.
    let closing: CloseChoice | undefined = atClose ? "save" : undefined;
    let cut = false;
    // Each mark once the native side holds the slices it counts, one after the other.
    let marks: Promise<unknown> = Promise.resolve();
    const mark = (written: number) => {
      marks = marks
        .then(docSettled)
        .then(() => api.imports.mark({ what, total, written }))
        .catch(() => undefined);
      return marks;
    };
    const take = (from: number, count: number) => {
      if (closing === "discard" && from < total) {
        cut = true;
        return Promise.resolve([]);
      }
      return session.writes(from, closing ? ALL_AT_ONCE : count);
    };
    const running = mark(0).then(() =>
      applyImportSlices(take, actions, (fn) => congregationDoc.transact(fn), undefined, (written) => {
        setProgress({ written, total });
        void mark(written);
      }),
    );
    // Ended (written whole, failed and shown, or cut): the mark goes only when nothing was cut.
    const ended = running
      .catch(() => undefined)
      .then(() => marks)
      .then(docSettled)
      .then(() => (cut ? undefined : api.imports.done().catch(() => undefined)));
    // The close hands over once every slice is written and its mark kept.
    const release = holdEdit(
      {
        current: (choice) => {
          closing = choice;
          return ended;
        },
      },
      "form",
    );
    void ended.then(release, release);
    void running.then(
      () => setProgress(undefined),
      () => setProgress(undefined),
    );
    // Its outcome once the mark is gone.
    return running.then(
      (counts) => ended.then(() => counts),
      (e: unknown) =>
        ended.then(() => {
          throw e;
        }),
    );
  }, [what]);
  return { progress, write };
}
