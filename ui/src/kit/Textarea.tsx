import type { TextareaHTMLAttributes } from "react";
import { cx } from "./cx";
import { CutNotice, LongValueNotice, type LongStored } from "./CutNotice";
import { inputStyle } from "./inputStyle";
import { useTextBound } from "./useTextBound";

export interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  /** Characters kept of the text; the document's bound when not given. */
  maxChars?: number;
  /** The stored text is longer than the field holds: said under it. */
  longStored?: LongStored;
}

export function Textarea({ className, onChange, onPaste, onKeyDown, maxChars, longStored, ...rest }: TextareaProps) {
  const bound = useTextBound(maxChars, { onChange, onPaste, onKeyDown });
  const area = <textarea className={cx(inputStyle, "h-auto py-2", className)} {...rest} {...bound.props} />;
  // One shape whether or not the notice shows: the field keeps its focus.
  return (
    <>
      {area}
      {longStored && <LongValueNotice max={maxChars} long={longStored} />}
      {bound.cut && <CutNotice max={maxChars} met={bound.cut} />}
    </>
  );
}
