import { cx } from "../kit/cx";
import type { Dot, StatusView } from "./status";

const dotColours: Record<Dot, string> = {
  accent: "bg-accent",
  ok: "bg-ok",
  apply: "bg-apply",
  danger: "bg-danger",
  faint: "bg-faint",
};

export function StatusLine({ view, onClick, testId }: { view: StatusView; onClick?: () => void; testId: string }) {
  const content = (
    <>
      <span aria-hidden="true" className={cx("size-2 shrink-0 rounded-full", dotColours[view.dot], view.pulse && "animate-pulse")} />
      {/* A long state goes on two lines rather than losing its end in the narrow sidebar. */}
      <span className="min-w-0 leading-snug break-words">{view.text}</span>
    </>
  );
  const look = "no-drag flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-xs text-muted";
  if (!onClick) {
    return (
      <div role="status" data-testid={testId} data-dot={view.dot} className={look}>
        {content}
      </div>
    );
  }
  return (
    <button type="button" onClick={onClick} data-testid={testId} data-dot={view.dot} className={cx(look, "transition hover:bg-ink/5")}>
      {content}
    </button>
  );
}
