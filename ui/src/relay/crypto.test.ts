// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { base64url, fromBase64url, newRelaySpaceId, randomToken, sha256Hex } from "./encoding";
import {
  LINK_SALT,
  boxLabel,
  deriveLinkKeys,
  hkdfBits,
  importHkdfKey,
  inboxLabel,
  openBox,
  openBytes,
  personKeys,
  pushLabel,
  sealBox,
  sealBytes,
} from "./linkKeys";
import { phoneKeys, phoneOpen, phoneSeal } from "../../../e2e/lib/fake_relay.mjs";

const hex = (text: string) => Uint8Array.from(text.match(/../g)!.map((b) => parseInt(b, 16)));
const toHex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

describe("base64url", () => {
  it.each([
    ["", ""],
    ["f", "Zg"],
    ["fo", "Zm8"],
    ["foo", "Zm9v"],
    ["\xfb\xff", "-_8"],
    ["\xff\xfe\xfd\xfc", "__79_A"],
  ])("%j ↔ %j", (binary, encoded) => {
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    expect(base64url(bytes)).toBe(encoded);
    expect(Array.from(fromBase64url(encoded))).toEqual(Array.from(bytes));
  });

  it("round-trips every length and refuses characters outside the alphabet", () => {
    for (let n = 0; n < 70; n++) {
      const bytes = crypto.getRandomValues(new Uint8Array(n));
      expect(Array.from(fromBase64url(base64url(bytes)))).toEqual(Array.from(bytes));
    }
    expect(() => fromBase64url("ab*d")).toThrow();
    expect(() => fromBase64url("a")).toThrow();
  });

  it("tokens and space ids have their lengths and alphabet", () => {
    expect(randomToken()).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(newRelaySpaceId()).toMatch(/^[A-Za-z0-9_-]{16}$/);
    expect(randomToken()).not.toBe(randomToken());
  });

  it("sha256Hex hashes the UTF-8 text", async () => {
    expect(await sha256Hex("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    expect(await sha256Hex("é")).toBe(await sha256Hex("\u00e9"));
  });
});

describe("link keys", () => {
  it("derives with HKDF-SHA-256 as RFC 5869 test case 1", async () => {
    const material = await importHkdfKey(hex("0b".repeat(22)));
    const okm = await hkdfBits(material, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42 * 8);
    expect(toHex(okm)).toBe(
      "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865",
    );
  });

  it("the salt is 16 ASCII characters", () => {
    expect(LINK_SALT).toMatch(/^[\x20-\x7e]{16}$/);
  });

  it("gives the phone's key and token from the same secret", async () => {
    const secret = randomToken();
    const keys = await deriveLinkKeys(secret);
    const phone = phoneKeys(secret);
    // The phone's side derives with node's own HKDF.
    expect(keys.token).toBe(phone.token);
    expect(keys.tokenHash).toBe(phone.tokenHash);
    expect(keys.tokenHash).toBe(await sha256Hex(keys.token));
    expect(keys.tokenHash).toMatch(/^[0-9a-f]{64}$/);
    // The key: a box sealed here opens with the phone's key, and back.
    const box = await sealBox(keys.key, { hello: "wörld" }, inboxLabel("S", "p1"));
    expect(phoneOpen(phone.key, box, inboxLabel("S", "p1"))).toEqual({ hello: "wörld" });
    const back = phoneSeal(phone.key, { kind: "prefs" }, pushLabel("S", "p1"));
    expect(await openBox(keys.key, back, pushLabel("S", "p1"))).toEqual({ kind: "prefs" });
  });

  it("caches one derivation per secret, a failed one included", async () => {
    const secret = randomToken();
    expect(personKeys(secret)).toBe(personKeys(secret));
    const spy = vi.spyOn(crypto.subtle, "importKey");
    const bad = personKeys("not*base64");
    await expect(bad).rejects.toThrow();
    await expect(personKeys("not*base64")).rejects.toThrow();
    expect(spy).toHaveBeenCalledTimes(0);
    spy.mockRestore();
  });
});

describe("sealed boxes", () => {
  // AES-256-GCM, test case 16 of the GCM specification (McGrew and Viega).
  const K = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const P = hex(
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
  );
  const A = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const IV = hex("cafebabefacedbaddecaf888");
  const C =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662" +
    "76fc6ece0f4e1768cddf8853bb2d551b";
  const importKey = (raw: Uint8Array) =>
    crypto.subtle.importKey("raw", raw as BufferSource, "AES-GCM", false, ["encrypt", "decrypt"]);

  it("matches the published vector with associated data", async () => {
    const key = await importKey(K);
    expect(toHex(await sealBytes(key, P, A, IV))).toBe(C);
    expect(toHex(await openBytes(key, hex(C), A, IV))).toBe(toHex(P));
    const damaged = hex(C);
    damaged[3] ^= 1;
    await expect(openBytes(key, damaged, A, IV)).rejects.toThrow();
  });

  it("seals the compact JSON under the label as node's crypto does", async () => {
    const raw = crypto.getRandomValues(new Uint8Array(32));
    const key = await importKey(raw);
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const value = { a: [1, "é", null], b: { c: true } };
    const label = boxLabel("space", "person");
    const box = await sealBox(key, value, label, iv);
    expect(box.v).toBe(1);
    expect(box.iv).toBe(base64url(iv));
    // node's crypto with the same key and nonce gives the same box and opens it.
    expect(phoneSeal(raw, value, label, iv)).toEqual(box);
    expect(phoneOpen(raw, box, label)).toEqual(value);
    expect(() => phoneOpen(raw, box, boxLabel("space", "other"))).toThrow();
    expect(await openBox(key, box, label)).toEqual(value);
  });

  it("refuses another label, key or nonce, a damaged box and a plaintext that is not JSON", async () => {
    const key = await importKey(crypto.getRandomValues(new Uint8Array(32)));
    const other = await importKey(crypto.getRandomValues(new Uint8Array(32)));
    const box = await sealBox(key, { x: 1 }, inboxLabel("s", "p"));
    await expect(openBox(key, box, inboxLabel("s", "q"))).rejects.toThrow();
    await expect(openBox(key, box, boxLabel("s", "p"))).rejects.toThrow();
    await expect(openBox(other, box, inboxLabel("s", "p"))).rejects.toThrow();
    await expect(openBox(key, { ...box, iv: base64url(new Uint8Array(12)) }, inboxLabel("s", "p"))).rejects.toThrow();
    const ct = fromBase64url(box.ct);
    ct[0] ^= 0x80;
    await expect(openBox(key, { ...box, ct: base64url(ct) }, inboxLabel("s", "p"))).rejects.toThrow();
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const notJson = await sealBytes(key, new TextEncoder().encode("{nope"), new TextEncoder().encode("l"), iv);
    await expect(openBox(key, { v: 1, iv: base64url(iv), ct: base64url(notJson) }, "l")).rejects.toThrow();
    // A fresh nonce for every box.
    expect((await sealBox(key, 1, "l")).iv).not.toBe((await sealBox(key, 1, "l")).iv);
  });
});
