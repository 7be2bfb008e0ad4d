// Some fields write only when the user leaves them. Until then they hold the
// text typed; the window's close asks each of them to write it first, fields
// before the dialogs that hold them (a dialog saves what its fields just
// handed over), waits for the writes that return a promise (commands to the
// native side), then until the native side has answered every document send,
// so that its own check at close sees the change.

export interface HeldEdit {
  /**
   * Writes what the field holds; does nothing when it holds nothing new. A
   * promise returned is waited for.
   */
  current: () => unknown;
}

/** Fields hand over first, then the forms that hold them. */
export type HeldStage = "field" | "form";

const stages: HeldStage[] = ["field", "form"];
const held: Record<HeldStage, Set<HeldEdit>> = { field: new Set(), form: new Set() };

export function holdEdit(edit: HeldEdit, stage: HeldStage = "field"): () => void {
  held[stage].add(edit);
  return () => {
    held[stage].delete(edit);
  };
}

export async function commitHeldEdits(settled: () => Promise<void>): Promise<void> {
  const writes: Promise<unknown>[] = [];
  for (const stage of stages) {
    for (const edit of [...held[stage]]) {
      try {
        const write = edit.current();
        if (write instanceof Promise) writes.push(write);
      } catch (e) {
        // One faulty field must not keep the others' text from the document.
        console.error("held edit:", e);
      }
    }
  }
  // A failed write is the field's own to show; the close goes on.
  await Promise.allSettled(writes);
  await settled();
}
