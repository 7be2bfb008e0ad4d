import type { InputHTMLAttributes } from "react";
import { cx } from "./cx";
import { CutNotice, LongValueNotice, type LongStored } from "./CutNotice";
import { inputStyle } from "./inputStyle";
import { useLeaveWrite, type LeaveWrite } from "./useLeaveWrite";
import { boundsText, useTextBound } from "./useTextBound";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  /** Writes the text when the field is left, and at the window's close (see useLeaveWrite). */
  onLeave?: LeaveWrite;
  /** Characters kept of a text; the document's bound when not given. */
  maxChars?: number;
  /** The stored text is longer than the field holds: said under it. */
  longStored?: LongStored;
}

export function Input({ className, onLeave, onChange, onBlur, onPaste, onKeyDown, maxChars, longStored, type, ...rest }: InputProps) {
  const bound = useTextBound(maxChars, { onChange, onPaste, onKeyDown });
  const text = boundsText(type);
  const leave = useLeaveWrite(onLeave, { onChange: text ? bound.props.onChange : onChange, onBlur });
  const input = <input type={type} className={cx(inputStyle, className)} {...rest} {...(text ? bound.props : { onPaste, onKeyDown })} {...leave} />;
  // One shape whether or not the notice shows: the field keeps its focus.
  return (
    <>
      {input}
      {text && longStored && <LongValueNotice max={maxChars} long={longStored} />}
      {text && bound.cut && <CutNotice max={maxChars} met={bound.cut} />}
    </>
  );
}
