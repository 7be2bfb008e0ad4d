import { useEffect, useState } from "react";

/** The time, taken again every `periodMs` while it is given, so relative times move on their own. */
export function useNow(periodMs: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    if (periodMs === null) return;
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return periodMs === null ? Date.now() : now;
}
