// The relay's REST calls, all through the native forwarder.

import { api } from "../bridge/api";
import type { RelayResponse } from "../bridge/types";
import { sha256Hex } from "./encoding";
import { boxLabel, pushLabel, sealBox, type LinkKeys, type SealedBox } from "./linkKeys";
import type { Notice, PersonFeed } from "./feed";

export class RelayError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "RelayError";
    this.status = status;
  }
}

export type RelayTransport = (method: string, path: string, token: string, body?: unknown) => Promise<RelayResponse>;

export const relayTransport: RelayTransport = (method, path, token, body) =>
  api.relay.request(method, path, token, body ?? null);

export function checkRelayResponse(answer: RelayResponse): unknown {
  if (answer.status >= 400) {
    const json = answer.json as Record<string, unknown> | null | undefined;
    const error =
      json && typeof json === "object" && !Array.isArray(json) && Object.hasOwn(json, "error") ? json.error : undefined;
    const message = error !== undefined && error !== null ? String(error) : `Relais : erreur ${answer.status}`;
    throw new RelayError(message, answer.status);
  }
  return answer.json;
}

export interface NoticeItem {
  id: string;
  at: number;
  msg: SealedBox;
}

export interface InboxItem {
  id: string;
  person: string;
  msg: SealedBox;
}

export async function noticeItemId(token: string, noticeId: string): Promise<string> {
  return (await sha256Hex(`${token}:${noticeId}`)).slice(0, 32);
}

export class RelayClient {
  constructor(
    private readonly transport: RelayTransport,
    readonly space: string,
    private readonly adminToken: string,
  ) {}

  private async call(method: string, path: string, token: string, body?: unknown): Promise<unknown> {
    return checkRelayResponse(await this.transport(method, path, token, body));
  }

  async register(): Promise<void> {
    await this.call("POST", `/v1/${this.space}/register`, "", { adminHash: await sha256Hex(this.adminToken) });
  }

  async publish(personId: string, keys: LinkKeys, feed: PersonFeed): Promise<void> {
    const box = await sealBox(keys.key, feed, boxLabel(this.space, personId));
    await this.call("PUT", `/v1/${this.space}/people/${personId}`, this.adminToken, { readerHash: keys.tokenHash, box });
  }

  async schedule(personId: string, keys: LinkKeys, notices: readonly Notice[]): Promise<void> {
    const items: NoticeItem[] = [];
    for (const n of notices) {
      items.push({
        id: await noticeItemId(keys.token, n.id),
        at: n.at,
        msg: await sealBox(keys.key, n.notice, pushLabel(this.space, personId)),
      });
    }
    await this.call("PUT", `/v1/${this.space}/people/${personId}/notify`, this.adminToken, { items });
  }

  async revoke(personId: string): Promise<void> {
    await this.call("DELETE", `/v1/${this.space}/people/${personId}`, this.adminToken);
  }

  async inbox(): Promise<unknown> {
    return this.call("GET", `/v1/${this.space}/inbox`, this.adminToken);
  }

  async ack(itemId: string): Promise<void> {
    await this.call("DELETE", `/v1/${this.space}/inbox/${itemId}`, this.adminToken);
  }
}
