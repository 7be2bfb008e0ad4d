import { cx } from "./cx";
import { initials } from "./initials";

export function Avatar({ name, gender, size = 28 }: { name: string | null | undefined; gender?: string | null; size?: number }) {
  return (
    <span
      aria-hidden="true"
      className={cx(
        "inline-flex shrink-0 items-center justify-center rounded-full font-semibold",
        gender === "F" ? "bg-living-soft text-living" : "bg-treasures-soft text-treasures",
      )}
      style={{ width: size, height: size, fontSize: 0.38 * size }}
    >
      {initials(name)}
    </span>
  );
}
