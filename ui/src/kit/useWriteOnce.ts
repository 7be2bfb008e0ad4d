import { useCallback, useEffect, useRef, useState } from "react";

/**
 * Guards a button that writes: from its first click it is disabled (and a
 * second click does nothing) until `round` changes, typically the dialog's
 * opening. `release` hands it back after a failure that keeps the dialog open.
 */
export function useWriteOnce(round: unknown) {
  const used = useRef(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    used.current = false;
    setBusy(false);
  }, [round]);
  const once = useCallback(<T,>(write: () => T): T | undefined => {
    if (used.current) return undefined;
    used.current = true;
    setBusy(true);
    return write();
  }, []);
  const release = useCallback(() => {
    used.current = false;
    setBusy(false);
  }, []);
  return { busy, once, release };
}
