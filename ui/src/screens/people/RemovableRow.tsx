import type { ReactNode } from "react";
import { X } from "lucide-react";
import { cx } from "../../kit/cx";

export function RemovableRow({ children, onRemove, dimmed = false }: { children: ReactNode; onRemove: () => void; dimmed?: boolean }) {
  return (
    <div className={cx("flex items-center justify-between gap-2 rounded-lg border border-line px-3 py-1.5 text-[13px]", dimmed && "opacity-50")}>
      <span className="min-w-0">{children}</span>
      <button type="button" aria-label="Retirer" onClick={onRemove} className="rounded-md p-1 text-muted hover:bg-ink/5">
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
