// The sharing screen's dialogs as a user drives them.
import { clickText, goTo } from "./ui_home.mjs";
import assert from "node:assert/strict";
import { Y, mapJson } from "./ydoc.mjs";

export async function openSharingDialog(app, button) {
  await goTo(app, "Partage");
  await clickText(app, "button", button);
  await app.waitFor(() => app.exec("return !!document.querySelector('[role=dialog]')"));
}

// The dialog's passphrase fields in order, filled as a user types.
export async function setPasswords(app, values) {
  const ids = await app.wd("POST", app.s("/elements"), { using: "css selector", value: "[role=dialog] input[type=password]" });
  for (let i = 0; i < values.length; i++) {
    const ref = Object.values(ids[i])[0];
    await app.wd("POST", app.s(`/element/${ref}/click`), {});
    await app.wd("POST", app.s(`/element/${ref}/value`), { text: "\uE009a\uE009\uE003" + values[i] });
  }
}

// Adds a person through the native document, as an edit of the interface would.
export async function addPersonNatively(app, id, firstName) {
  const state = await app.invoke("doc_state", {});
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(state.bytes));
  const before = Y.encodeStateVector(doc);
  doc.getMap("people").set(id, { id, firstName, lastName: "Test", active: true, updatedAt: Date.now() });
  const r = await app.invokeBytes("doc_update", Y.encodeStateAsUpdate(doc, before));
  assert.ok(r.ok, JSON.stringify(r));
  await app.exec("return 1"); // the page forwards nothing here: the native store has it
}

// The ids of the people in the native document, sorted.
export async function nativePeople(app) {
  const state = await app.invoke("doc_state", {});
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(state.bytes));
  return Object.keys(mapJson(doc, "people")).sort();
}
