import type { ReactNode } from "react";
import { cx } from "../../kit/cx";

const SIZE = 68;
const RADIUS = 26;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** A circular gauge of a value from 0 to 1, filled clockwise from the top. */
export function ProgressRing({ value, children }: { value: number; children?: ReactNode }) {
  const drawn = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div className="relative shrink-0" style={{ width: SIZE, height: SIZE }}>
      <svg width={SIZE} height={SIZE} viewBox={`0 0 ${SIZE} ${SIZE}`} aria-hidden="true">
        <circle cx={SIZE / 2} cy={SIZE / 2} r={RADIUS} fill="none" strokeWidth={7} className="stroke-ink/8" />
        <circle
          data-testid="ring-fill"
          cx={SIZE / 2}
          cy={SIZE / 2}
          r={RADIUS}
          fill="none"
          strokeWidth={7}
          strokeLinecap="round"
          strokeDasharray={CIRCUMFERENCE}
          strokeDashoffset={CIRCUMFERENCE * (1 - drawn)}
          transform={`rotate(-90 ${SIZE / 2} ${SIZE / 2})`}
          className={cx(value >= 1 ? "stroke-ok" : "stroke-accent")}
          style={{ transition: "stroke-dashoffset 700ms ease" }}
        />
      </svg>
      <div className="absolute inset-0 flex items-center justify-center">{children}</div>
    </div>
  );
}
