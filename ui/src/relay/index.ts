// The relay of this page, bound to the one replica and the native forwarder.

import { useSyncExternalStore } from "react";
import { api } from "../bridge/api";
import { overlaySettings } from "../data/hooks";
import { congregationDoc, docSettled, docVersion, mapSnapshot, saveState } from "../data/store";
import { relayTransport } from "./client";
import type { DocSnapshot } from "./feed";
import { SavePending, createRelay, decidedRequests, type RelayState } from "./relay";

let cached: { version: number; snapshot: DocSnapshot } | undefined;

/** The replica's plain copy, the same object until the document changes. */
function currentSnapshot(): DocSnapshot {
  const version = docVersion();
  if (!cached || cached.version !== version) {
    cached = {
      version,
      snapshot: {
        settings: overlaySettings(mapSnapshot("settings")),
        people: mapSnapshot("people"),
        programs: mapSnapshot("programs"),
        assignments: mapSnapshot("assignments"),
        requests: decidedRequests(mapSnapshot("requests"), mapSnapshot("decisions")),
      } as DocSnapshot,
    };
  }
  return cached.snapshot;
}

export const relay = createRelay({
  doc: congregationDoc,
  transport: relayTransport,
  push: (u) => api.doc.push(u),
  // Every change sent, none refused, then written to disk.
  saved: async () => {
    await docSettled();
    const state = saveState();
    if (state.unsent) throw new Error(state.error);
    const answer = await api.doc.save();
    if (answer !== null && typeof answer === "object" && typeof answer.pending === "string") throw new SavePending(answer.pending);
  },
  snapshot: currentSnapshot,
});

export const {
  relayConfig,
  hasInvite,
  inviteLink,
  renewInvite,
  enableRelay,
  disableRelay,
  decideAwayRequest,
  syncRelay,
  startRelayLoop,
} = relay;

export function useRelayState(): RelayState {
  return useSyncExternalStore(relay.subscribeRelayState, relay.relayState);
}
