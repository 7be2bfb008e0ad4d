import { cutNoticeText } from "../domain/valueBound";

/** Under a field whose pasted text was cut to its bound. */
export function CutNotice({ max }: { max: number | undefined }) {
  return (
    <span role="status" data-cut-notice className="mt-1.5 text-xs text-apply">
      {cutNoticeText(max)}
    </span>
  );
}
