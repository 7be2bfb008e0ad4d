// Some fields write to the document only when the user leaves them. Until
// then they hold the text typed; the window's close asks them to write it
// first, then waits until the native side has answered every send, so that
// its own check at close sees the change.

export interface HeldEdit {
  /** Writes what the field holds; does nothing when it holds nothing new. */
  current: () => void;
}

const held = new Set<HeldEdit>();

export function holdEdit(edit: HeldEdit): () => void {
  held.add(edit);
  return () => {
    held.delete(edit);
  };
}

export async function commitHeldEdits(settled: () => Promise<void>): Promise<void> {
  for (const edit of [...held]) {
    try {
      edit.current();
    } catch (e) {
      // One faulty field must not keep the others' text from the document.
      console.error("held edit:", e);
    }
  }
  await settled();
}
