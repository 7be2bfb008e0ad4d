import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { X } from "lucide-react";
import { Button } from "./Button";
import { cx } from "./cx";
import { escapeTakenByField } from "./fieldPopup";
import { firstFocus, focusByKey, tabTarget } from "./focus";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  width?: number;
  footer?: ReactNode;
  /**
   * Whether the dialog holds work not yet recorded (something typed): a
   * press on the overlay or Escape then asks before dropping it.
   */
  typed?: boolean;
}

export const DISCARD_TITLE = "Abandonner la saisie ?";

// The open dialogs, the last opened on top: only the top one keeps the focus.
const openBoxes: HTMLElement[] = [];
// What each open dialog gives the focus back to, nearest first: a dialog opened
// from another that closes at once (the profile chooser, the import's paste
// link) gives it back to what opened the first.
const openersOf = new WeakMap<Element, Element[]>();

function openersFrom(el: Element | null): Element[] {
  if (el === null) return [];
  const box = el.closest("[role=dialog]");
  return [el, ...((box && openersOf.get(box)) ?? [])];
}

export function Modal({ open, onClose, title, children, width = 520, footer, typed = false }: ModalProps) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement>(null);
  const footerRef = useRef<HTMLDivElement>(null);
  // What had the focus when the dialog opened; read while rendering the
  // opening, before a field of the content takes the focus.
  const openers = useRef<Element[]>([]);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) openers.current = openersFrom(document.activeElement);
  wasOpen.current = open;

  // A press outside or Escape closes a dialog with nothing typed; with
  // typed work it asks first, the work kept unless the user drops it.
  const [asking, setAsking] = useState(false);
  if (!open && asking) setAsking(false);
  const leaving = useRef(() => {});
  leaving.current = () => {
    if (typed) setAsking(true);
    else onClose();
  };

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      // The top dialog's key only (a question asked over it is its own).
      if (e.key !== "Escape" || openBoxes[openBoxes.length - 1] !== boxRef.current || escapeTakenByField(e)) return;
      leaving.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  useEffect(() => {
    const box = boxRef.current;
    if (!open || box === null) return;
    openBoxes.push(box);
    // Lets the page drop effects drawn again on every frame under the overlay.
    document.documentElement.dataset.dialogOpen = "";
    const from = openers.current;
    openersOf.set(box, from);
    // A field that took the focus itself keeps it.
    if (!box.contains(document.activeElement)) firstFocus(box, footerRef.current).focus();

    // Tab and Shift-Tab go round the top dialog's controls only.
    const onTab = (e: KeyboardEvent) => {
      // The web view names Shift-Tab "Unidentified" (its key is ISO_Left_Tab).
      const tab = e.key === "Tab" || e.code === "Tab" || e.keyCode === 9;
      if (!tab || e.defaultPrevented || openBoxes[openBoxes.length - 1] !== box) return;
      e.preventDefault();
      const next = tabTarget(box, document.activeElement, e.shiftKey);
      if (next) focusByKey(next);
    };
    // A focus that escapes otherwise (a click behind a second dialog, a
    // control removed under it) comes back.
    const onFocusIn = (e: FocusEvent) => {
      if (openBoxes[openBoxes.length - 1] !== box || !(e.target instanceof Node) || box.contains(e.target)) return;
      firstFocus(box, footerRef.current).focus();
    };
    window.addEventListener("keydown", onTab);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      window.removeEventListener("keydown", onTab);
      document.removeEventListener("focusin", onFocusIn);
      const i = openBoxes.lastIndexOf(box);
      if (i >= 0) openBoxes.splice(i, 1);
      if (openBoxes.length === 0) delete document.documentElement.dataset.dialogOpen;
      // Back to what opened it, when it is still there.
      const back = from.find((el) => el.isConnected);
      if (back instanceof HTMLElement && back !== document.body) back.focus();
    };
  }, [open]);

  if (!open) return null;
  const hasFooter = footer !== undefined && footer !== null;
  return (
    // No backdrop blur: without GPU compositing the web view blurs the whole
    // window again on every frame drawn in the dialog (a keystroke in the
    // picker's search took half a second with it, a tenth without). Nor a
    // rounded clip over the content (the corners are the box's own): the web
    // view draws everything under such a clip through a mask, and a keystroke
    // in the picker's search took half as long again.
    <div
      className="animate-fade fixed inset-0 z-50 bg-ink/25"
      onMouseDown={(e) => {
        // Only a press on the overlay itself, not one that started in the box.
        if (e.target !== e.currentTarget) return;
        // The field typed in keeps the focus, for the question to give it back.
        e.preventDefault();
        leaving.current();
      }}
    >
      <div
        ref={boxRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className="animate-pop mx-auto mt-[9vh] flex max-h-[80vh] flex-col rounded-2xl border border-line bg-card shadow-pop outline-none"
        style={{ width }}
      >
        <div className="flex items-center justify-between gap-3 border-b border-line px-5 py-3.5">
          {/* One line, cut with an ellipsis: a name pasted by mistake does not cover the dialog. */}
          <h2 id={titleId} data-modal-title className="min-w-0 truncate text-[15px] font-semibold">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Fermer"
            data-modal-close
            onClick={onClose}
            className="shrink-0 rounded-md p-1 text-muted hover:bg-ink/5"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className={cx("scroll-thin min-h-0 flex-1 overflow-y-auto", !hasFooter && "rounded-b-2xl")}>{children}</div>
        {hasFooter && (
          <div ref={footerRef} className="flex justify-end gap-2 border-t border-line px-5 py-3">
            {footer}
          </div>
        )}
      </div>
      {asking && (
        <DiscardQuestion
          onKeep={() => setAsking(false)}
          onDiscard={() => {
            setAsking(false);
            onClose();
          }}
        />
      )}
    </div>
  );
}

/**
 * Over a dialog whose typed work a press outside or Escape would drop. Its
 * own Escape, a press outside it and its main button (which has the focus)
 * keep the work.
 */
function DiscardQuestion({ onKeep, onDiscard }: { onKeep: () => void; onDiscard: () => void }) {
  return (
    <Modal
      open
      onClose={onKeep}
      title={DISCARD_TITLE}
      width={420}
      footer={
        <>
          <Button variant="danger" data-discard onClick={onDiscard}>
            Abandonner
          </Button>
          <Button variant="primary" data-keep-typing onClick={onKeep}>
            Continuer la saisie
          </Button>
        </>
      }
    />
  );
}
