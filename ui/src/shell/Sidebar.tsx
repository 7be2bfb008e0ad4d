import type { AutoState, SyncStatus } from "../bridge/types";
import { useSettings } from "../data/hooks";
import { RUN_TICK_MS } from "../domain/dates";
import { shownName } from "../domain/valueBound";
import { useNow } from "../kit/useNow";
import type { SaveState } from "../data/replica";
import { AppLogo } from "./AppLogo";
import { NavEntry } from "./NavEntry";
import { navItems, settingsItem, type Go, type ScreenId } from "./navigation";
import { autoStatusView, syncStatusView } from "./status";
import { StatusLine } from "./StatusLine";

export interface SidebarProps {
  current: ScreenId;
  go: Go;
  auto: AutoState | undefined;
  sync: SyncStatus | undefined;
  save: SaveState;
}

export function Sidebar({ current, go, auto, sync, save }: SidebarProps) {
  const settings = useSettings();
  // While a run is under way, its line moves on without a new status.
  const now = useNow(typeof sync?.runningSince === "number" ? RUN_TICK_MS : null);
  return (
    <aside
      data-drag-region
      className="print-hide drag flex w-[232px] shrink-0 flex-col border-r border-line bg-card/60 px-3 pt-12 pb-4"
    >
      <div data-drag-region className="mb-6 flex items-center gap-2.5 px-2.5">
        <AppLogo />
        <div data-drag-region className="flex min-w-0 flex-col">
          <span className="font-display text-[15px] font-semibold tracking-[-0.01em]">TVL</span>
          <span data-congregation-name className="text-[11.5px] break-words text-muted" title={settings.name}>
            {shownName(settings.name)}
          </span>
        </div>
      </div>
      <nav aria-label="Navigation" className="flex flex-col gap-0.5">
        {navItems.map((item) => (
          <NavEntry key={item.id} item={item} current={current === item.id} onClick={() => go(item.id)} />
        ))}
      </nav>
      <div data-drag-region className="mt-auto flex flex-col gap-1.5">
        {save.unsent && (
          <StatusLine testId="status-save" view={{ dot: "danger", pulse: false, text: "Modifications non enregistrées" }} />
        )}
        {/* Why: a full disk, a folder gone, another window that took the data folder. */}
        {save.unsent && save.error !== "" && (
          <p data-testid="status-save-reason" data-selectable className="px-2.5 pb-1 text-[11.5px] leading-snug break-words text-danger">
            {save.error}
          </p>
        )}
        <StatusLine testId="status-auto" view={autoStatusView(auto)} onClick={() => go("publications")} />
        <StatusLine testId="status-sync" view={syncStatusView(sync, now)} onClick={() => go("sharing")} />
        <NavEntry item={settingsItem} current={current === "settings"} onClick={() => go("settings")} />
      </div>
    </aside>
  );
}
