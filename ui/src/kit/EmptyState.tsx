import type { ReactNode } from "react";

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon, title, text, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center px-6 py-16 text-center">
      <div className="flex size-12 items-center justify-center rounded-2xl bg-accent-soft text-accent">{icon}</div>
      <div className="mt-4 text-[15px] font-semibold">{title}</div>
      {text !== undefined && text !== null && <div className="mt-1 max-w-sm text-[13px] text-muted">{text}</div>}
      {action !== undefined && action !== null && <div className="mt-5">{action}</div>}
    </div>
  );
}
