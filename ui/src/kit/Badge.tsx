import type { ReactNode } from "react";
import { cx } from "./cx";

export type BadgeTone = "neutral" | "ok" | "warn" | "danger" | "accent";

const tones: Record<BadgeTone, string> = {
  neutral: "text-muted bg-ink/6",
  ok: "text-ok bg-ok-soft",
  warn: "text-apply bg-apply-soft",
  danger: "text-danger bg-danger-soft",
  accent: "text-accent bg-accent-soft",
};

export function Badge({ tone = "neutral", children, className }: { tone?: BadgeTone; children?: ReactNode; className?: string }) {
  return (
    <span className={cx("inline-flex h-[22px] items-center gap-1 rounded-full px-2 text-[11.5px] font-medium whitespace-nowrap", tones[tone], className)}>
      {children}
    </span>
  );
}
