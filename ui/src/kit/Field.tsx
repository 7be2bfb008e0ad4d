import type { ReactNode } from "react";

export function Field({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <label className="flex flex-col">
      <span className="mb-1.5 text-[12.5px] font-medium text-muted">{label}</span>
      {children}
      {hint !== undefined && hint !== null && <span className="mt-1.5 text-xs text-faint">{hint}</span>}
    </label>
  );
}
