// Opens a shared folder the way any other program could, sharing no code with
// the application: node's scrypt, AES-256-GCM and gunzip, and Yjs.
import { createDecipheriv, scryptSync } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import * as Y from "yjs";

export function spaceKey(folder, passphrase) {
  const space = JSON.parse(readFileSync(join(folder, "space.json"), "utf8"));
  const salt = Buffer.from(space.salt, "base64");
  return scryptSync(passphrase.normalize("NFKC"), salt, 32, { N: 32768, r: 8, p: 1, maxmem: 64 * 1024 * 1024 });
}

export function openSealed(key, bytes) {
  if (bytes.length < 32 || bytes.subarray(0, 4).toString("latin1") !== "QVK1") throw new Error("not a sealed file");
  const decipher = createDecipheriv("aes-256-gcm", key, bytes.subarray(4, 16));
  decipher.setAuthTag(bytes.subarray(16, 32));
  return Buffer.concat([decipher.update(bytes.subarray(32)), decipher.final()]);
}

export function readCopy(key, path) {
  return JSON.parse(gunzipSync(openSealed(key, readFileSync(path))).toString("utf8"));
}

// Every readable device file merged into one document.
export function mergedFolder(folder, passphrase) {
  const key = spaceKey(folder, passphrase);
  const doc = new Y.Doc();
  const copies = [];
  for (const name of readdirSync(join(folder, "devices")).filter((n) => n.endsWith(".qvk"))) {
    const copy = readCopy(key, join(folder, "devices", name));
    copies.push(copy);
    Y.applyUpdate(doc, new Uint8Array(Buffer.from(copy.update, "base64")));
  }
  return { doc, copies };
}
