import { boundReachedText, cutNoticeText, longValueEditedText, longValueText } from "../domain/valueBound";
import type { BoundMet } from "./useTextBound";

/** Under a field whose pasted text was cut to its bound, or whose typing stopped at it. */
export function CutNotice({ max, met = "paste" }: { max: number | undefined; met?: BoundMet }) {
  return (
    <span role="status" data-cut-notice className="mt-1.5 text-xs text-apply">
      {met === "typed" ? boundReachedText(max) : cutNoticeText(max)}
    </span>
  );
}

/**
 * The stored text of a field, longer than the field shows: `chars` long.
 * `edited` once the field was changed: then what is saved is the text shown.
 */
export interface LongStored {
  chars: number;
  edited: boolean;
}

/** Under a field holding the start of a longer stored text. */
export function LongValueNotice({ max, long }: { max: number | undefined; long: LongStored }) {
  return (
    <span data-long-value className="mt-1.5 text-xs text-apply">
      {long.edited ? longValueEditedText(max) : longValueText(long.chars, max)}
    </span>
  );
}
