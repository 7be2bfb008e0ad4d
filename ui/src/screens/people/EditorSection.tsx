import type { ReactNode } from "react";

export function EditorSection({ title, hint, children }: { title: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <section className="mt-5">
      <h3 className="text-[13px] font-semibold">{title}</h3>
      {hint !== undefined && <p className="mt-0.5 text-xs text-faint">{hint}</p>}
      <div className="mt-2">{children}</div>
    </section>
  );
}
