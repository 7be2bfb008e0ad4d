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

export async function importHkdfKey(ikm: Uint8Array): Promise<CryptoKey> {
  return crypto.subtle.importKey("raw", ikm as BufferSource, "HKDF", false, ["deriveKey", "deriveBits"]);
}

/** HKDF with SHA-256: `bits` bits of output key material. */
export async function hkdfBits(material: CryptoKey, salt: Uint8Array, info: Uint8Array, bits: number): Promise<Uint8Array> {
  const out = await crypto.subtle.deriveBits(
    { name: "HKDF", hash: "SHA-256", salt: salt as BufferSource, info: info as BufferSource },
    material,
    bits,
  );
  return new Uint8Array(out);
}

export async function deriveLinkKeys(secret: string): Promise<LinkKeys> {
  const material = await importHkdfKey(fromBase64url(secret));
  const salt = encoder.encode(LINK_SALT);
  const key = await crypto.subtle.deriveKey(
    { name: "HKDF", hash: "SHA-256", salt, info: encoder.encode("enc") },
    material,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
  const token = base64url(await hkdfBits(material, salt, encoder.encode("auth"), 256));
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

/** AES-GCM with a 128-bit tag: the ciphertext followed by the tag. */
export async function sealBytes(key: CryptoKey, plain: Uint8Array, aad: Uint8Array, iv: Uint8Array): Promise<Uint8Array> {
  const ct = await crypto.subtle.encrypt(
    { name: "AES-GCM", iv: iv as BufferSource, additionalData: aad as BufferSource, tagLength: 128 },
    key,
    plain as BufferSource,
  );
  return new Uint8Array(ct);
}

export async function openBytes(key: CryptoKey, sealed: Uint8Array, aad: Uint8Array, iv: Uint8Array): Promise<Uint8Array> {
  const plain = await crypto.subtle.decrypt(
    { name: "AES-GCM", iv: iv as BufferSource, additionalData: aad as BufferSource, tagLength: 128 },
    key,
    sealed as BufferSource,
  );
  return new Uint8Array(plain);
}

/** `iv` is given only by tests; every box gets a fresh random nonce. */
export async function sealBox(
  key: CryptoKey,
  value: unknown,
  label: string,
  iv: Uint8Array = crypto.getRandomValues(new Uint8Array(12)),
): Promise<SealedBox> {
  const ct = await sealBytes(key, encoder.encode(JSON.stringify(value)), encoder.encode(label), iv);
  return { v: 1, iv: base64url(iv), ct: base64url(ct) };
}

export async function openBox(key: CryptoKey, box: SealedBox, label: string): Promise<unknown> {
  const plain = await openBytes(key, fromBase64url(box.ct), encoder.encode(label), fromBase64url(box.iv));
  return JSON.parse(new TextDecoder().decode(plain));
}
