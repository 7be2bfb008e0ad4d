import type { ReactNode } from "react";

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
}

export function PageHeader({ title, subtitle, actions }: PageHeaderProps) {
  return (
    <header
      data-drag-region
      data-page-header
      className="print-hide sticky top-0 z-10 flex items-end justify-between gap-6 bg-paper/85 px-10 pt-9 pb-5 backdrop-blur-xl"
    >
      <div data-drag-region className="min-w-0">
        <h1 data-drag-region className="font-display text-[28px] font-semibold tracking-[-0.02em]">
          {title}
        </h1>
        {subtitle !== undefined && subtitle !== null && subtitle !== "" && (
          <div className="mt-1 text-[13.5px] break-words text-muted">{subtitle}</div>
        )}
      </div>
      {actions !== undefined && actions !== null && <div className="no-drag flex items-center gap-2">{actions}</div>}
    </header>
  );
}
