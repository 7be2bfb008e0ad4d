// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { AutoState, SyncStatus } from "../bridge/types";
import { autoStatusView, syncIndicator, syncStatusView } from "./status";

const NOW = 1_750_000_000_000;

function sync(extra: Partial<SyncStatus>): SyncStatus {
  return {
    configured: true, folder: "/f", name: "Nord", devices: ["a"] as never[], lastPush: null, lastPull: NOW - 60_000,
    pending: false, error: null, keyProtected: false, runningSince: null, ...extra,
  };
}

function auto(extra: Partial<AutoState>, enabled = false): AutoState {
  return { running: false, lastRun: null, nextRun: null, items: [], log: [], config: { enabled }, language: "F", ...extra };
}

describe("sharing line", () => {
  it.each([
    ["no status yet", undefined, "idle", "faint", false, "Partage désactivé"],
    ["not configured, with an error", sync({ configured: false, error: "x" }), "idle", "faint", false, "Partage désactivé"],
    ["error wins over pending", sync({ error: "Dossier introuvable", pending: true }), "error", "danger", false, "Partage : problème"],
    ["empty error text is no error", sync({ error: "" }), "ok", "ok", false, "1 appareil · il y a 1 min"],
    ["pending", sync({ pending: true }), "busy", "apply", true, "1 appareil · il y a 1 min"],
    ["two devices", sync({ devices: [1, 2] as never[] }), "ok", "ok", false, "2 appareils · il y a 1 min"],
    ["no device, never read", sync({ devices: [], lastPull: null }), "ok", "ok", false, "0 appareil · jamais"],
    ["a run under way for 20 s", sync({ runningSince: NOW - 20_000, pending: true }), "busy", "apply", true, "1 appareil · synchronisation…"],
    ["a run under way just after one ended", sync({ runningSince: NOW - 2_000, lastPull: NOW - 3_000 }), "ok", "ok", false, "1 appareil · synchronisation…"],
    [
      "a run under way for 31 s",
      sync({ runningSince: NOW - 31_000, pending: true }),
      "busy",
      "danger",
      false,
      "Le dossier partagé ne répond pas depuis 1 min",
    ],
    ["a stalled run wins over an error", sync({ runningSince: NOW - 300_000, error: "x" }), "error", "danger", false, "Le dossier partagé ne répond pas depuis 5 min"],
  ])("%s", (_label, status, indicator, dot, pulse, text) => {
    expect(syncIndicator(status)).toBe(indicator);
    expect(syncStatusView(status, NOW)).toEqual({ dot, pulse, text });
  });
});

describe("automation line", () => {
  it.each([
    ["no state yet", undefined, "faint", false, "Automatisations en pause"],
    ["paused", auto({}), "faint", false, "Automatisations en pause"],
    ["enabled, never run", auto({}, true), "ok", false, "Automatique · jamais"],
    ["enabled, ran 2 h ago", auto({ lastRun: NOW - 7_200_000 }, true), "ok", false, "Automatique · il y a 2 h"],
    [
      "the last check had failures",
      auto({ lastRun: NOW - 7_200_000, items: [{ status: "error" }, { status: "ok" }, { status: "error" }] as never[] }, true),
      "danger",
      false,
      "Automatique · 2 erreurs",
    ],
    [
      "source not configured: said neutrally, whatever the items",
      auto({ sourceConfigured: false, items: [{ status: "error" }] as never[] }, true),
      "faint",
      false,
      "Pas de vérification automatique",
    ],
    ["source not configured, paused", auto({ sourceConfigured: false }), "faint", false, "Pas de vérification automatique"],
    ["source configured", auto({ sourceConfigured: true, lastRun: NOW - 7_200_000 }, true), "ok", false, "Automatique · il y a 2 h"],
  ])("%s", (_label, state, dot, pulse, text) => {
    expect(autoStatusView(state, NOW)).toEqual({ dot, pulse, text });
  });

  it("a running check wins even while disabled", () => {
    const view = autoStatusView(auto({ running: true }, false), NOW);
    expect(view.dot).toBe("accent");
    expect(view.pulse).toBe(true);
    expect(view.text.startsWith("Vérification ")).toBe(true);
    expect(view.text.endsWith("…")).toBe(true);
    expect(view.text).not.toContain("...");
  });
});
