import type { ReactNode } from "react";
import { cx } from "../../kit/cx";
import { selectedLook } from "../../kit/Segmented";

export function ToggleChip({ on, onToggle, children }: { on: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onToggle}
      className={cx(
        "inline-flex h-7 items-center rounded-full border px-3 text-[12.5px] font-medium transition",
        on ? cx("border-accent-fill", selectedLook) : "border-edge bg-card text-muted hover:text-ink",
      )}
    >
      {children}
    </button>
  );
}
