import type { ReactNode } from "react";
import { cx } from "./cx";

/** A short line telling what an action did: in the ok colour, or as an error. */
export function Notice({ tone, className, children, ...rest }: { tone: "ok" | "danger"; className?: string; children: ReactNode; "data-testid"?: string }) {
  return (
    <p role={tone === "danger" ? "alert" : "status"} className={cx(tone === "danger" ? "text-danger" : "text-ok", className)} {...rest}>
      {children}
    </p>
  );
}
