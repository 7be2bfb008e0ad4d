// What the two status lines of the sidebar show.

import type { AutoState, SyncStatus } from "../bridge/types";
import { relativeTime, sharingRunUnderWay, stalledSharingText } from "../domain/dates";
import { counted } from "../domain/plural";
import { failedItems, sourceUnconfigured, sourceUnconfiguredShort } from "../domain/publications";
import { publisherSite } from "../domain/publisher";

export type Dot = "accent" | "ok" | "apply" | "danger" | "faint";

export interface StatusView {
  dot: Dot;
  pulse: boolean;
  text: string;
}

// Shown while an automatic check runs.
export const PUBLISHER_SITE = publisherSite;

export type SyncIndicator = "idle" | "error" | "busy" | "ok";

export function syncIndicator(status: SyncStatus | undefined | null): SyncIndicator {
  if (!status || !status.configured) return "idle";
  if (typeof status.error === "string" && status.error !== "") return "error";
  if (status.pending === true) return "busy";
  return "ok";
}

export function autoStatusView(state: AutoState | undefined | null, now: number = Date.now()): StatusView {
  if (state?.running) return { dot: "accent", pulse: true, text: `Vérification ${PUBLISHER_SITE}…` };
  // Whatever the switch says: no check runs in such a build.
  if (sourceUnconfigured(state)) return { dot: "faint", pulse: false, text: sourceUnconfiguredShort };
  if (state?.config?.enabled) {
    const failed = failedItems(state);
    if (failed > 0) return { dot: "danger", pulse: false, text: `Automatique · ${counted(failed, "erreur")}` };
    return { dot: "ok", pulse: false, text: `Automatique · ${relativeTime(state.lastRun, now)}` };
  }
  return { dot: "faint", pulse: false, text: "Automatisations en pause" };
}

export function syncStatusView(status: SyncStatus | undefined | null, now: number = Date.now()): StatusView {
  const indicator = syncIndicator(status);
  if (indicator === "idle") return { dot: "faint", pulse: false, text: "Partage désactivé" };
  const stalled = stalledSharingText(status?.runningSince, now);
  if (stalled !== undefined) return { dot: "danger", pulse: false, text: stalled };
  if (indicator === "error") return { dot: "danger", pulse: false, text: "Partage : problème" };
  const n = Array.isArray(status?.devices) ? status.devices.length : 0;
  // A run under way is not "à l’instant", whatever the last one that ended.
  const when = sharingRunUnderWay(status?.runningSince) ? "synchronisation…" : relativeTime(status?.lastPull, now);
  const text = `${n} appareil${n > 1 ? "s" : ""} · ${when}`;
  return indicator === "busy" ? { dot: "apply", pulse: true, text } : { dot: "ok", pulse: false, text };
}
