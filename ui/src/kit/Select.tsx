import type { SelectHTMLAttributes } from "react";
import { cx } from "./cx";
import { inputStyle } from "./inputStyle";

export function Select({ className, children, ...rest }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <select className={cx(inputStyle, "appearance-none pr-8", className)} {...rest}>
      {children}
    </select>
  );
}
