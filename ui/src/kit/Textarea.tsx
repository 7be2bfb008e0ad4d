import type { TextareaHTMLAttributes } from "react";
import { cx } from "./cx";
import { CutNotice } from "./CutNotice";
import { inputStyle } from "./inputStyle";
import { useTextBound } from "./useTextBound";

export interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  /** Characters kept of the text; the document's bound when not given. */
  maxChars?: number;
}

export function Textarea({ className, onChange, onPaste, maxChars, ...rest }: TextareaProps) {
  const bound = useTextBound(maxChars, { onChange, onPaste });
  const area = <textarea className={cx(inputStyle, "h-auto py-2", className)} {...rest} {...bound.props} />;
  // One shape whether or not the notice shows: the field keeps its focus.
  return (
    <>
      {area}
      {bound.cut && <CutNotice max={maxChars} />}
    </>
  );
}
