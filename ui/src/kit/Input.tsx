import type { InputHTMLAttributes } from "react";
import { cx } from "./cx";
import { inputStyle } from "./inputStyle";

export function Input({ className, ...rest }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={cx(inputStyle, className)} {...rest} />;
}
