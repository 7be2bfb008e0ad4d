// Reads and writes congregation.ydoc with the real Yjs.
import * as Y from "yjs";
import { readFileSync, writeFileSync } from "node:fs";

export { Y };

export function loadDoc(path) {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(readFileSync(path)));
  return doc;
}

export function mapJson(doc, name) {
  return doc.getMap(name).toJSON();
}

export function writeDoc(path, fill) {
  const doc = new Y.Doc();
  doc.transact(() => fill(doc));
  writeFileSync(path, Y.encodeStateAsUpdate(doc));
  return doc;
}
