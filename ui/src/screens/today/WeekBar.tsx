import { cx } from "../../kit/cx";

/** A thin bar filled to done/total, green once the week is complete. */
export function WeekBar({ done, total }: { done: number; total: number }) {
  const fraction = total === 0 ? 0 : done / total;
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-ink/8">
      <div
        className={cx("h-full rounded-full", done === total ? "bg-ok" : "bg-accent")}
        style={{ width: `${Math.min(100, fraction * 100)}%` }}
      />
    </div>
  );
}
