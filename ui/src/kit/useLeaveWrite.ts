import { useEffect, useLayoutEffect, useRef, type ChangeEvent, type FocusEvent } from "react";
import { flushSync } from "react-dom";
import { holdEdit } from "./heldEdits";

type Editable = HTMLInputElement | HTMLTextAreaElement;

/** Writes a field's text; a promise returned (a native command) is waited for at close. */
export type LeaveWrite = (value: string) => unknown;

/**
 * The one way a field writes when the user leaves it. `write` runs at every
 * leave, and at the window's close while text typed since the last leave is
 * still in the field: whichever screen or dialog shows it, that text is not
 * lost.
 */
export function useLeaveWrite<E extends Editable>(
  write: LeaveWrite | undefined,
  own: { onChange?: (e: ChangeEvent<E>) => void; onBlur?: (e: FocusEvent<E>) => void },
) {
  const element = useRef<E>(null);
  const typed = useRef(false);
  const latest = useRef(write);
  useLayoutEffect(() => {
    latest.current = write;
  });
  const active = write !== undefined;
  useEffect(() => {
    if (!active) return;
    return holdEdit({
      current: () => {
        const el = element.current;
        const leave = latest.current;
        if (!typed.current || !el || !leave) return undefined;
        typed.current = false;
        let result: unknown;
        // Drawn at once: the dialog that holds the field, asked next, sees its text.
        flushSync(() => {
          result = leave(el.value);
        });
        return result;
      },
      holds: () => typed.current,
    });
  }, [active]);
  if (!active) return own;
  return {
    ref: element,
    onChange: (e: ChangeEvent<E>) => {
      typed.current = true;
      own.onChange?.(e);
    },
    onBlur: (e: FocusEvent<E>) => {
      typed.current = false;
      latest.current?.(e.currentTarget.value);
      own.onBlur?.(e);
    },
  };
}
