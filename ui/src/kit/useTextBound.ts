import { useRef, useState, type ChangeEvent, type ClipboardEvent, type KeyboardEvent } from "react";
import { cutText, MAX_VALUE_CHARS } from "../domain/valueBound";

type Editable = HTMLInputElement | HTMLTextAreaElement;

// Types whose text the user writes; a date or a number has its own form.
const textTypes = new Set(["text", "search", "tel", "email", "url", "password"]);

export const boundsText = (type: string | undefined) => type === undefined || textTypes.has(type);

/** How the text met the field's bound: a paste cut, or typing stopped at it. */
export type BoundMet = false | "paste" | "typed";

/**
 * The bound of a field's text, at the paste: a text that would take the field
 * past `max` is cut before it reaches the field (the page never holds the
 * whole), and `cut` says so until the next edit. A value over the bound that
 * reaches the field another way (a drop) is cut at the change. A key typed in
 * a full field (the web view refuses it silently) is told the same way.
 */
export function useTextBound<E extends Editable>(
  max: number | undefined,
  own: {
    onChange?: (e: ChangeEvent<E>) => void;
    onPaste?: (e: ClipboardEvent<E>) => void;
    onKeyDown?: (e: KeyboardEvent<E>) => void;
  },
) {
  const [cut, setCut] = useState<BoundMet>(false);
  const inserting = useRef(false);
  const bound = max ?? MAX_VALUE_CHARS;
  return {
    cut,
    props: {
      maxLength: bound,
      onPaste: (e: ClipboardEvent<E>) => {
        own.onPaste?.(e);
        if (e.defaultPrevented) return;
        const el = e.currentTarget;
        const pasted = e.clipboardData.getData("text/plain");
        const start = el.selectionStart ?? el.value.length;
        const end = el.selectionEnd ?? start;
        const room = Math.max(0, bound - (el.value.length - (end - start)));
        // A line field drops the breaks of a pasted text, as the web view does.
        const single = el instanceof HTMLInputElement;
        const fits = (text: string) => text.length <= room && !(single && /[\r\n]/.test(text));
        if (fits(pasted)) {
          if (cut) setCut(false);
          return;
        }
        e.preventDefault();
        let text = pasted;
        let over = pasted.length > room;
        if (single) {
          // Only as much as may be kept is looked at: the rest is never copied.
          let take = room;
          for (;;) {
            // One more unit read: a pair cut in half is cut whole below.
            text = pasted.slice(0, take + 1).replace(/[\r\n]/g, "");
            if (text.length >= room || take >= pasted.length) break;
            take += room - text.length;
          }
          over = text.length > room || (take < pasted.length && /[^\r\n]/.test(pasted.slice(take)));
        }
        const kept = cutText(text, room);
        setCut(over && "paste");
        inserting.current = true;
        try {
          insertText(el, kept, start, end);
        } finally {
          inserting.current = false;
        }
      },
      onKeyDown: (e: KeyboardEvent<E>) => {
        own.onKeyDown?.(e);
        const el = e.currentTarget;
        const start = el.selectionStart ?? el.value.length;
        const end = el.selectionEnd ?? start;
        // A character, or a line break in a text of lines; shortcuts and composing aside.
        const adds = (e.key.length === 1 || (e.key === "Enter" && !(el instanceof HTMLInputElement))) && !e.ctrlKey && !e.metaKey && !e.altKey;
        if (adds && !e.nativeEvent.isComposing && start === end && el.value.length >= bound) setCut("typed");
      },
      onChange: (e: ChangeEvent<E>) => {
        const el = e.currentTarget;
        if (el.value.length > bound) {
          el.value = cutText(el.value, bound);
          setCut("paste");
        } else if (!inserting.current && cut) {
          setCut(false);
        }
        own.onChange?.(e);
      },
    },
  };
}

// The web view's own insertion keeps the undo history, but takes a line
// break as a new paragraph, each at a cost: a text of many lines (and a page
// without it, a test's) is set, the change told as typing would.
function insertText(el: Editable, text: string, start: number, end: number) {
  el.focus();
  const done =
    typeof document.execCommand === "function" && text !== "" && !/[\r\n]/.test(text) && document.execCommand("insertText", false, text);
  if (done) return;
  el.setRangeText(text, start, end, "end");
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
