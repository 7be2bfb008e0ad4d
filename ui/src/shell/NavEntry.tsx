import { cx } from "../kit/cx";
import type { NavItem } from "./navigation";

export function NavEntry({ item, current, onClick }: { item: NavItem; current: boolean; onClick: () => void }) {
  const Icon = item.icon;
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={current ? "page" : undefined}
      className={cx(
        "no-drag flex h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-[13.5px] font-medium transition",
        current ? "bg-accent-soft text-accent" : "text-muted hover:bg-ink/5 hover:text-ink",
      )}
    >
      <Icon size={17} aria-hidden="true" />
      {item.label}
    </button>
  );
}
