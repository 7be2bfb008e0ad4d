import type { ReactNode } from "react";
import { cx } from "./cx";

export interface SegmentedOption<T extends string | number> {
  value: T;
  label: ReactNode;
  icon?: ReactNode;
}

export interface SegmentedProps<T extends string | number> {
  label: string;
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  /** "radio": a radio group; "pressed": buttons that stay pressed. */
  semantics?: "radio" | "pressed";
  /** Each option carries data-<dataName>=<its value>. */
  dataName: string;
  /** The bar's layout (inline, grid...). */
  className?: string;
  size?: "sm" | "md";
}

/**
 * The selected look of a choice among others: a fill at 3:1 or more against
 * the bar and against the options left unselected, in both themes.
 */
export const selectedLook = "bg-accent-fill text-white shadow-card";

const sizes = {
  sm: "h-7 px-2.5 text-[12.5px]",
  md: "h-8 px-3 text-[13px]",
};

/** One choice among a few, side by side in a bar. */
export function Segmented<T extends string | number>({
  label,
  options,
  value,
  onChange,
  semantics = "radio",
  dataName,
  className,
  size = "sm",
}: SegmentedProps<T>) {
  const radio = semantics === "radio";
  return (
    <div
      role={radio ? "radiogroup" : "group"}
      aria-label={label}
      className={cx("gap-0.5 rounded-lg bg-ink/5 p-0.5", className ?? "inline-flex flex-wrap")}
    >
      {options.map((o) => {
        const on = o.value === value;
        return (
          <button
            key={String(o.value)}
            type="button"
            role={radio ? "radio" : undefined}
            aria-checked={radio ? on : undefined}
            aria-pressed={radio ? undefined : on}
            {...{ [`data-${dataName}`]: o.value }}
            onClick={() => onChange(o.value)}
            className={cx(
              "inline-flex items-center justify-center gap-1.5 rounded-md font-medium transition",
              sizes[size],
              on ? selectedLook : "text-muted hover:bg-ink/5 hover:text-ink",
            )}
          >
            {o.icon}
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
