import { useEffect, useId, type ReactNode } from "react";
import { X } from "lucide-react";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  width?: number;
  footer?: ReactNode;
}

export function Modal({ open, onClose, title, children, width = 520, footer }: ModalProps) {
  const titleId = useId();

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, onClose]);

  if (!open) return null;
  return (
    // No backdrop blur: without GPU compositing the web view blurs the whole
    // window again on every frame drawn in the dialog (a keystroke in the
    // picker's search took half a second with it, a tenth without).
    <div
      className="animate-fade fixed inset-0 z-50 bg-ink/25"
      onMouseDown={(e) => {
        // Only a press on the overlay itself, not one that started in the box.
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-labelledby={titleId}
        className="animate-pop mx-auto mt-[9vh] flex max-h-[80vh] flex-col overflow-hidden rounded-2xl border border-line bg-card shadow-pop"
        style={{ width }}
      >
        <div className="flex items-center justify-between border-b border-line px-5 py-3.5">
          <h2 id={titleId} className="text-[15px] font-semibold">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Fermer"
            onClick={onClose}
            className="rounded-md p-1 text-muted hover:bg-ink/5"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="scroll-thin min-h-0 flex-1 overflow-y-auto">{children}</div>
        {footer !== undefined && footer !== null && (
          <div className="flex justify-end gap-2 border-t border-line px-5 py-3">{footer}</div>
        )}
      </div>
    </div>
  );
}
