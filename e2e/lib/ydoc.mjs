// Reads and writes congregation.ydoc with the real Yjs.
import * as Y from "yjs";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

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

// Changes the running program's document as the page does: its state read
// through doc_state, `change(doc)` applied, the difference sent by doc_update.
// The native side never sends a page's update back to it, so the page's
// replica takes the difference first, through the road of native updates,
// as it holds its own edits: a later update built on it finds it there.
export async function editNative(app, change) {
  const state = await app.invoke("doc_state", {});
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(state.bytes));
  const before = Y.encodeStateVector(doc);
  change(doc);
  const update = Y.encodeStateAsUpdate(doc, before);
  const held = await app.exec(
    `const events = window.__QUORVEL__;
     if (!events) return false;
     events.emit("doc:update", arguments[0]);
     return true;`,
    [Buffer.from(update).toString("base64")],
  );
  if (!held) throw new Error("editNative: no page to hold the edit");
  const r = await app.invokeBytes("doc_update", update);
  if (!r.ok) throw new Error(`doc_update: ${JSON.stringify(r)}`);
}

// The ids of the people saved in `dataDir`'s congregation.ydoc, sorted; none
// while the file does not read (not written yet, or being replaced).
export function peopleOnDisk(dataDir) {
  try {
    return Object.keys(mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people")).sort();
  } catch {
    return [];
  }
}
