// The interface's replica of the shared document, kept in step with the
// native document store. Updates from the native side carry the origin
// "main" and are never sent back; every local transaction is sent as one
// update. A failed send is not dropped: the replica is marked unsent and its
// whole state is sent again until a send succeeds (applying an update twice
// is harmless on the native side). A failed save to disk on the native side
// marks the replica unsent too, until the native side reports a save again.
// A native update that builds on one the replica never received waits in it,
// while its deletions apply: the record it replaces would be gone from the
// page. Such a gap makes the replica read the whole document again.

import * as Y from "yjs";
import type { Subscriber } from "../bridge/bridge";
import { applyUpdate } from "./fastDecoder";
import type { RootMap } from "./schema";
import { boundValue } from "../domain/valueBound";

export const MAIN_ORIGIN = "main";

export interface NativeDoc {
  state(): Promise<Uint8Array>;
  push(update: Uint8Array): Promise<unknown>;
  onUpdate: Subscriber<Uint8Array>;
  /** Saves to disk: a failure's text, or null once saving works again. */
  onSave?: Subscriber<string | null>;
}

export interface SaveState {
  /** Local changes that the native side may not have stored. */
  unsent: boolean;
  /** The text of the last failed send while unsent. */
  error: string;
}

export interface ReplicaOptions {
  /** Delay before the whole state is sent again after a failure. */
  retryMs?: number;
}

export type Snapshot = Readonly<Record<string, unknown>>;

export interface Replica {
  doc: Y.Doc;
  load(): Promise<void>;
  version(): number;
  subscribe(listener: () => void): () => void;
  mapSnapshot(name: RootMap | string): Snapshot;
  saveState(): SaveState;
  subscribeSaveState(listener: () => void): () => void;
  /** Resolves once the native side has answered every send made so far. */
  settled(): Promise<void>;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function createReplica(native: NativeDoc, options: ReplicaOptions = {}): Replica {
  const retryMs = options.retryMs ?? 3000;
  const doc = new Y.Doc();
  let docVersion = 0;
  const listeners: { fn: () => void }[] = [];
  // A root map's snapshot is made again only once that map changed: writing
  // people keeps the programmes' snapshot, and all that is derived from it.
  const cache = new Map<string, { version: number; snapshot: Snapshot }>();
  const mapVersions = new Map<string, number>();
  doc.on("afterTransaction", (transaction: Y.Transaction) => {
    for (const type of transaction.changed.keys()) {
      let root = type;
      while (root._item?.parent instanceof Y.AbstractType) root = root._item.parent;
      for (const [name, shared] of doc.share) {
        if (shared === root) mapVersions.set(name, (mapVersions.get(name) ?? 0) + 1);
      }
    }
  });
  let loading: Promise<void> | undefined;

  // Send bookkeeping: each send gets a number; a whole-state send that
  // succeeds covers every change made before it started.
  let sendSeq = 0;
  let failedSeq = 0;
  let coveredSeq = 0;
  let save: SaveState = { unsent: false, error: "" };
  const saveListeners = new Set<() => void>();
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  const inFlight = new Set<Promise<void>>();

  function setSave(next: SaveState) {
    if (next.unsent === save.unsent && next.error === save.error) return;
    save = next;
    for (const fn of [...saveListeners]) fn();
  }

  function scheduleRetry() {
    if (retryTimer !== undefined) return;
    retryTimer = setTimeout(() => {
      retryTimer = undefined;
      if (save.unsent) send(Y.encodeStateAsUpdate(doc), true);
    }, retryMs);
  }

  function send(update: Uint8Array, whole: boolean) {
    const seq = ++sendSeq;
    let call: Promise<unknown>;
    try {
      call = native.push(update);
    } catch (e) {
      call = Promise.reject(e);
    }
    const answered = call.then(
      () => {
        if (!whole) return;
        // The native side accepts a send only once its save to disk works.
        coveredSeq = Math.max(coveredSeq, seq);
        if (failedSeq <= coveredSeq && save.unsent) {
          if (retryTimer !== undefined) clearTimeout(retryTimer);
          retryTimer = undefined;
          setSave({ unsent: false, error: "" });
        }
      },
      (e: unknown) => {
        // Already covered by a later whole-state send that succeeded.
        if (seq <= coveredSeq) return;
        failedSeq = Math.max(failedSeq, seq);
        setSave({ unsent: true, error: errorText(e) });
        scheduleRetry();
      },
    );
    inFlight.add(answered);
    void answered.finally(() => inFlight.delete(answered));
  }

  function onDiskSave(payload: string | null) {
    if (typeof payload === "string") {
      setSave({ unsent: true, error: payload });
      scheduleRetry();
      return;
    }
    if (failedSeq <= coveredSeq && save.unsent) setSave({ unsent: false, error: "" });
  }

  function raise() {
    docVersion += 1;
    for (const entry of [...listeners]) entry.fn();
  }

  function applyNative(update: Uint8Array) {
    try {
      applyUpdate(doc, update, MAIN_ORIGIN);
    } catch (e) {
      console.error("doc:update ignored:", e);
    }
    fillGaps();
  }

  // The updates still missing for what waits, as "client:clock".
  function gaps(): string[] {
    const pending = doc.store.pendingStructs;
    return pending ? [...pending.missing].map(([client, clock]) => `${client}:${clock}`) : [];
  }

  // Gaps that the native side's whole document did not fill either: it does
  // not hold what they wait for yet, and will send it when it does.
  let unfilled = new Set<string>();
  let filling = false;

  function fillGaps() {
    if (filling) return;
    const asked = gaps();
    if (asked.every((g) => unfilled.has(g))) return;
    filling = true;
    void (async () => {
      try {
        applyUpdate(doc, await native.state(), MAIN_ORIGIN);
        const left = new Set(gaps());
        unfilled = new Set(asked.filter((g) => left.has(g)));
      } catch (e) {
        // Asked again only for a new gap: no loop against a failing side.
        console.error("doc:state for a missing update:", e);
        unfilled = new Set(asked);
      } finally {
        filling = false;
      }
      // Gaps opened while the state was on its way.
      fillGaps();
    })();
  }

  async function runLoad() {
    // Subscribe before asking for the state, so nothing emitted in between is
    // lost; what arrives meanwhile is applied after the state.
    native.onSave?.(onDiskSave);
    let buffered: Uint8Array[] | undefined = [];
    const unsubscribe = native.onUpdate((update) => {
      if (buffered) buffered.push(update);
      else applyNative(update);
    });
    let state: Uint8Array;
    try {
      state = await native.state();
      applyUpdate(doc, state, MAIN_ORIGIN);
    } catch (e) {
      unsubscribe();
      throw e;
    }
    // What waits in the native document itself comes with its state.
    unfilled = new Set(gaps());
    for (const update of buffered) applyNative(update);
    buffered = undefined;
    doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin !== MAIN_ORIGIN) {
        if (save.unsent) send(Y.encodeStateAsUpdate(doc), true);
        else send(update, false);
      }
      raise();
    });
    raise();
  }

  return {
    doc,
    load() {
      loading ??= runLoad();
      return loading;
    },
    version: () => docVersion,
    subscribe(fn) {
      const entry = { fn };
      listeners.push(entry);
      return () => {
        const i = listeners.indexOf(entry);
        if (i >= 0) listeners.splice(i, 1);
      };
    },
    mapSnapshot(name) {
      const cached = cache.get(name);
      const version = mapVersions.get(name) ?? 0;
      if (cached && cached.version === version) return cached.snapshot;
      // A value stored before the bound, or by another program, is drawn cut:
      // no screen freezes on it. Writes start from the stored record and keep
      // it whole unless they set it.
      const snapshot = boundValue(doc.getMap(name).toJSON()) as Snapshot;
      cache.set(name, { version, snapshot });
      return snapshot;
    },
    saveState: () => save,
    subscribeSaveState(fn) {
      saveListeners.add(fn);
      return () => saveListeners.delete(fn);
    },
    async settled() {
      // Sends started while waiting are waited for too.
      while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
    },
  };
}
