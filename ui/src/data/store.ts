// The one replica of this page, bound to the native side through the bridge.

import { api } from "../bridge/api";
import { createActions } from "./actions";
import { commitHeldEdits } from "../kit/heldEdits";
import { createReplica } from "./replica";
import type { Person } from "./schema";

const replica = createReplica(api.doc);
// At close the native side checks what it has stored: the text still held in
// fields reaches it first.
api.doc.beforeClose((choice) => commitHeldEdits(replica.settled, choice));

export const congregationDoc = replica.doc;
export const loadDocument = replica.load;
export const subscribeDoc = replica.subscribe;
export const mapSnapshot = replica.mapSnapshot;
export const docVersion = replica.version;
export const saveState = replica.saveState;
export const subscribeSaveState = replica.subscribeSaveState;
/** Resolves once the native side has answered every document send made so far. */
export const docSettled = replica.settled;

let authorName = "";
let authorAsked = false;

/** Asks once for the author of this computer's assignments. */
export function requestAuthorName(): void {
  if (authorAsked) return;
  authorAsked = true;
  api.app.info().then(
    (info) => {
      authorName = info?.userName || info?.deviceName || "";
    },
    () => {
      // Without it, assignments carry an empty author.
    },
  );
}

export const actions = createActions(congregationDoc, () => authorName);

/**
 * A text of a record as stored now, whole, at `path` inside the record
 * `key` of the root map `map`; undefined when it is no text.
 */
export function storedText(map: string, key: string, ...path: string[]): string | undefined {
  let value: unknown = congregationDoc.getMap(map).get(key);
  for (const step of path) {
    if (value === null || typeof value !== "object" || Array.isArray(value)) return undefined;
    value = (value as Record<string, unknown>)[step];
  }
  return typeof value === "string" ? value : undefined;
}

/** A person's record as stored now, whole (a snapshot's texts are cut to the bound). */
export function storedPerson(id: string): Person | undefined {
  const value = congregationDoc.getMap("people").get(id);
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Person) : undefined;
}

/** The auxClass setting read now, without subscribing. */
export function auxClassOn(): boolean {
  const value = congregationDoc.getMap("settings").get("auxClass");
  return value === undefined || value === null ? false : (value as boolean);
}
