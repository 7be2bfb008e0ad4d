// The relay's REST calls, all through the native forwarder.

import { api } from "../bridge/api";
import type { ItemTexts, RelayResponse } from "../bridge/types";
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

const unreserved = /^[A-Za-z0-9_~-]$/;
const utf8 = new TextEncoder();

/**
 * One id as a piece of a relay path: every UTF-8 byte outside A–Z a–z 0–9 - _ ~
 * written as %XX (dots too), so that no id can cut, end or climb out of the
 * path, and the relay hands back the id itself once it decodes the piece.
 */
export function relayPathPiece(id: string): string {
  let out = "";
  for (const ch of id) {
    if (unreserved.test(ch)) {
      out += ch;
      continue;
    }
    for (const byte of utf8.encode(ch)) out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return out;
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

  /** The path under this space; `pieces` are ids, each encoded. */
  private path(...pieces: string[]): string {
    return `/v1/${[this.space, ...pieces].map(relayPathPiece).join("/")}`;
  }

  async register(): Promise<void> {
    await this.call("POST", this.path("register"), "", { adminHash: await sha256Hex(this.adminToken) });
  }

  async publish(personId: string, keys: LinkKeys, feed: PersonFeed): Promise<void> {
    const box = await sealBox(keys.key, feed, boxLabel(this.space, personId));
    await this.call("PUT", this.path("people", personId), this.adminToken, { readerHash: keys.tokenHash, box });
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
    await this.call("PUT", this.path("people", personId, "notify"), this.adminToken, { items });
  }

  async revoke(personId: string): Promise<void> {
    await this.call("DELETE", this.path("people", personId), this.adminToken);
  }

  /**
   * The inbox's items, each as its own JSON text: the forwarder hands a list
   * over item by item, so that the page reads one bounded item at a time.
   */
  async inbox(): Promise<ItemTexts> {
    const answer = await this.transport("GET", this.path("inbox"), this.adminToken);
    checkRelayResponse(answer);
    if (answer.items === undefined) throw new Error("la réponse du relais n’est pas une liste");
    return answer.items;
  }

  async ack(itemId: string): Promise<void> {
    await this.call("DELETE", this.path("inbox", itemId), this.adminToken);
  }
}
