// The sharing screen's dialogs as a user drives them.
import { clickText, goTo, text } from "./ui_home.mjs";
import { Y, editNative, mapJson } from "./ydoc.mjs";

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

// Adds a person to the native document, as an edit of the interface would:
// one update through doc_update.
export const addPerson = (app, id, firstName = id) =>
  editNative(app, (d) => d.getMap("people").set(id, { id, firstName, lastName: "Test", active: true, updatedAt: Date.now() }));

export async function addPersonNatively(app, id, firstName) {
  await addPerson(app, id, firstName);
  await app.exec("return 1"); // the page forwards nothing here: the native store has it
}

// Past the pull at start: no run under way, and one has pulled.
export async function pulledAtStart(app, opts) {
  await app.waitFor(async () => {
    const s = (await app.invoke("sync_status", {})).value;
    return s.lastPull !== null && s.runningSince === null;
  }, opts);
}

// The other computer of seedTheirChange shown: both computers counted in the
// sidebar, its change in Personnes and its name in Partage.
export async function theirChangeShown(app, opts) {
  await app.waitFor(async () => (await text(app, "[data-testid=status-sync]")) === "2 appareils · à l’instant", opts);
  await goTo(app, "Personnes");
  await app.waitFor(async () => (await text(app, "main")).includes("Annabelle"), opts);
  await goTo(app, "Partage");
  await app.waitFor(async () => (await text(app, "main")).includes("Salle du fond"), opts);
}

// The ids of the people in the native document, sorted.
export async function nativePeople(app) {
  const state = await app.invoke("doc_state", {});
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(state.bytes));
  return Object.keys(mapJson(doc, "people")).sort();
}
