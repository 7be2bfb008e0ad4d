import { useCallback, useRef, useState } from "react";

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** The last part of a path, whichever separator it uses. */
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export interface ExportRun {
  /** True from the click until the native side has answered. */
  busy: boolean;
  run: () => void;
  /** The path that the last export wrote, until one fails. */
  path: string | undefined;
  /** The failure's text as the native side gave it, until the next click. */
  error: string | undefined;
  /** Forgets the error (another action of the same place failed since). */
  clearError: () => void;
}

/**
 * An "Exporter" button's work: one save dialog at a time however fast the
 * clicks (the guard is a ref, so a second click before the next render is
 * refused too). A cancelled dialog changes nothing; a failed export takes
 * back the last path, so that nothing says "saved" beside its failure.
 */
export function useExport(call: () => Promise<string | null | undefined>): ExportRun {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [path, setPath] = useState<string | undefined>(undefined);
  const [error, setError] = useState<string | undefined>(undefined);
  const run = useCallback(() => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(undefined);
    let pending: Promise<string | null | undefined>;
    try {
      pending = call();
    } catch (e) {
      pending = Promise.reject(e);
    }
    pending
      .then(
        (written) => {
          if (typeof written === "string") setPath(written);
        },
        (e: unknown) => {
          // The file of the last export may be the one this one failed to
          // write over: it is no longer said to be saved.
          setPath(undefined);
          setError(errorText(e));
        },
      )
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, [call]);
  const clearError = useCallback(() => setError(undefined), []);
  return { busy, run, path, error, clearError };
}
