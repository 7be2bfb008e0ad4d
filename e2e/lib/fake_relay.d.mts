// Types of the fake relay for the interface's TypeScript tests.
export interface RelayCall {
  method: string;
  path: string;
  token?: string;
  body?: unknown;
}
export interface RelayAnswerScript {
  status: number;
  json?: unknown;
  raw?: string;
  type?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  fail?: string;
  keep?: boolean;
}
export interface RelayCore {
  spaces: Map<string, { adminHash: string; people: Map<string, { readerHash: string; box: unknown; items: unknown[] }>; inbox: unknown[] }>;
  requests: RelayCall[];
  script: ((call: RelayCall) => RelayAnswerScript | undefined)[];
  space(id: string): RelayCore["spaces"] extends Map<string, infer S> ? S | undefined : never;
  handle(call: RelayCall): RelayAnswerScript;
}
export function createRelayCore(): RelayCore;
export function memoryTransport(
  core: RelayCore,
): (method: string, path: string, token: string, body?: unknown) => Promise<{ status: number; json: unknown; items?: string[] }>;
export const LINK_SALT: string;
export interface PhoneKeys {
  key: Uint8Array;
  token: string;
  tokenHash: string;
}
export interface Box {
  v: 1;
  iv: string;
  ct: string;
}
export function phoneKeys(secret: string): PhoneKeys;
export function phoneSeal(key: Uint8Array, value: unknown, label: string, iv?: Uint8Array): Box;
export function phoneOpen(key: Uint8Array, box: Box, label: string): unknown;
export function parseInviteLink(link: string): { url: string; space: string; person: string; secret: string };
