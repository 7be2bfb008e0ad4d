import type { ReactNode } from "react";
import { cx } from "./cx";
import { fileName } from "./useExport";

/** A short line telling what an action did: in the ok colour, or as an error. */
export function Notice({ tone, className, children, ...rest }: { tone: "ok" | "danger"; className?: string; children: ReactNode; "data-testid"?: string }) {
  return (
    <p role={tone === "danger" ? "alert" : "status"} className={cx(tone === "danger" ? "text-danger" : "text-ok", className)} {...rest}>
      {children}
    </p>
  );
}

/** What the last export did: the file written ("<saved> : <name>") or the failure; nothing before. */
export function ExportNotice({ run, saved, className, ...rest }: { run: { path: string | undefined; error: string | undefined }; saved: string; className?: string; "data-testid"?: string }) {
  if (run.error !== undefined)
    return (
      <Notice tone="danger" className={className} {...rest}>
        {run.error}
      </Notice>
    );
  if (run.path === undefined) return null;
  return (
    <Notice tone="ok" className={className} {...rest}>
      {saved} : {fileName(run.path)}
    </Notice>
  );
}
