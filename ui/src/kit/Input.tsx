import type { InputHTMLAttributes } from "react";
import { cx } from "./cx";
import { inputStyle } from "./inputStyle";
import { useLeaveWrite, type LeaveWrite } from "./useLeaveWrite";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  /** Writes the text when the field is left, and at the window's close (see useLeaveWrite). */
  onLeave?: LeaveWrite;
}

export function Input({ className, onLeave, onChange, onBlur, ...rest }: InputProps) {
  const leave = useLeaveWrite(onLeave, { onChange, onBlur });
  return <input className={cx(inputStyle, className)} {...rest} {...leave} />;
}
