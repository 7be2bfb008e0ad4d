// The keys of an invitation and the sealed boxes that carry everything the
// relay stores. The salt and the info texts are shared with the phone
// application: they never change.

import { base64url, fromBase64url, sha256Hex } from "./encoding";

/** HKDF salt of every installation and of the phone application (16 ASCII characters). */
export const LINK_SALT = "TVL-relay-link-1";

export interface LinkKeys {
  key: CryptoKey;
  token: string;
  tokenHash: string;
}

export interface SealedBox {
  v: 1;
  iv: string;
  ct: string;
}

const encoder = new TextEncoder();

export async function deriveLinkKeys(secret: string): Promise<LinkKeys> {
  const material = await crypto.subtle.importKey("raw", fromBase64url(secret) as BufferSource, "HKDF", false, [
    "deriveKey",
    "deriveBits",
  ]);
  const salt = encoder.encode(LINK_SALT);
  const key = await crypto.subtle.deriveKey(
    { name: "HKDF", hash: "SHA-256", salt, info: encoder.encode("enc") },
    material,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
  const bits = await crypto.subtle.deriveBits({ name: "HKDF", hash: "SHA-256", salt, info: encoder.encode("auth") }, material, 256);
  const token = base64url(new Uint8Array(bits));
  return { key, token, tokenHash: await sha256Hex(token) };
}

const keyCache = new Map<string, Promise<LinkKeys>>();

/** `deriveLinkKeys` once per secret for the life of the page, failures included. */
export function personKeys(secret: string): Promise<LinkKeys> {
  let keys = keyCache.get(secret);
  if (!keys) {
    keys = deriveLinkKeys(secret);
    // The failure is kept for every caller; this copy only keeps it from
    // being reported as unhandled.
    keys.catch(() => undefined);
    keyCache.set(secret, keys);
  }
  return keys;
}

export const boxLabel = (space: string, personId: string) => `${space}/${personId}/box`;
export const inboxLabel = (space: string, personId: string) => `${space}/${personId}/inbox`;
export const pushLabel = (space: string, personId: string) => `${space}/${personId}/push`;

export async function sealBox(
  key: CryptoKey,
  value: unknown,
  label: string,
  iv: Uint8Array = crypto.getRandomValues(new Uint8Array(12)),
): Promise<SealedBox> {
  const plain = encoder.encode(JSON.stringify(value));
  const ct = await crypto.subtle.encrypt(
    { name: "AES-GCM", iv: iv as BufferSource, additionalData: encoder.encode(label), tagLength: 128 },
    key,
    plain,
  );
  return { v: 1, iv: base64url(iv), ct: base64url(new Uint8Array(ct)) };
}

export async function openBox(key: CryptoKey, box: SealedBox, label: string): Promise<unknown> {
  const plain = await crypto.subtle.decrypt(
    {
      name: "AES-GCM",
      iv: fromBase64url(box.iv) as BufferSource,
      additionalData: encoder.encode(label),
      tagLength: 128,
    },
    key,
    fromBase64url(box.ct) as BufferSource,
  );
  return JSON.parse(new TextDecoder("utf-8", { fatal: false }).decode(plain));
}
