import type { HTMLAttributes } from "react";
import { cx } from "./cx";

export function Card({ className, children, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div className={cx("rounded-xl border border-line bg-card shadow-card", className)} {...rest}>
      {children}
    </div>
  );
}
