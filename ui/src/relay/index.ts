// The relay of this page, bound to the one replica and the native forwarder.

import { useSyncExternalStore } from "react";
import { api } from "../bridge/api";
import { congregationDoc } from "../data/store";
import { relayTransport } from "./client";
import { createRelay, type RelayState } from "./relay";

export const relay = createRelay({ doc: congregationDoc, transport: relayTransport, push: (u) => api.doc.push(u) });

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
