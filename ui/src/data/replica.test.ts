// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { createReplica, type NativeDoc } from "./replica";

// A real Yjs document stands in for the native document store.
class FakeNative implements NativeDoc {
  doc = new Y.Doc();
  pushed: Uint8Array[] = [];
  failPushes = false;
  failState = false;
  listeners = new Set<(update: Uint8Array) => void>();
  saveListeners = new Set<(payload: string | null) => void>();
  stateCalls = 0;
  // While set, updates are lost on their way to the interface.
  losing = false;
  // Runs between the state's answer and its delivery to the interface.
  beforeStateAnswer: () => void = () => {};

  constructor() {
    // Every change of the native document that did not come from the
    // interface is emitted as "doc:update".
    this.doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin !== "ui" && !this.losing) for (const l of [...this.listeners]) l(update.slice());
    });
  }

  state = async () => {
    this.stateCalls++;
    if (this.failState) throw new Error("document illisible");
    const bytes = Y.encodeStateAsUpdate(this.doc);
    this.beforeStateAnswer();
    return bytes;
  };

  push = async (update: Uint8Array) => {
    if (this.failPushes) throw new Error("disque plein");
    this.pushed.push(update);
    Y.applyUpdate(this.doc, update, "ui");
    return null;
  };

  onUpdate = (callback: (update: Uint8Array) => void) => {
    this.listeners.add(callback);
    return () => {
      this.listeners.delete(callback);
    };
  };

  onSave = (callback: (payload: string | null) => void) => {
    this.saveListeners.add(callback);
    return () => {
      this.saveListeners.delete(callback);
    };
  };

  // The native side's save to disk, as "doc:save" reports it.
  reportSave(error: string | null) {
    for (const l of [...this.saveListeners]) l(error);
  }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let native: FakeNative;

beforeEach(() => {
  native = new FakeNative();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("loadDocument", () => {
  it("an empty document gives version 1 and empty snapshots, and sends nothing", async () => {
    const replica = createReplica(native);
    await replica.load();
    expect(replica.version()).toBe(1);
    expect(replica.mapSnapshot("people")).toEqual({});
    expect(replica.mapSnapshot("settings")).toEqual({});
    expect(native.pushed).toHaveLength(0);
  });

  it("applies the whole document without sending it back", async () => {
    native.doc.getMap("people").set("p1", { id: "p1", firstName: "Anne" });
    const replica = createReplica(native);
    await replica.load();
    expect(replica.mapSnapshot("people")).toEqual({ p1: { id: "p1", firstName: "Anne" } });
    expect(native.pushed).toHaveLength(0);
  });

  it("a value stored over the bound (an older version, another program) is read cut, the rest as stored", async () => {
    native.doc.getMap("people").set("p1", { id: "p1", firstName: "Anne", notes: "n".repeat(1_000_000), away: [{ note: "x".repeat(5000) }] });
    native.doc.getMap("settings").set("name", "m".repeat(1_000_000));
    const replica = createReplica(native);
    await replica.load();
    const anne = replica.mapSnapshot("people").p1 as { firstName: string; notes: string; away: { note: string }[] };
    expect([anne.firstName, anne.notes.length, anne.away[0].note.length]).toEqual(["Anne", 4000, 4000]);
    expect((replica.mapSnapshot("settings").name as string).length).toBe(4000);
  });

  it("keeps a native update emitted while the state is on its way", async () => {
    native.beforeStateAnswer = () => native.doc.getMap("settings").set("name", "Les Tilleuls");
    const replica = createReplica(native);
    await replica.load();
    expect(replica.mapSnapshot("settings")).toEqual({ name: "Les Tilleuls" });
    expect(native.pushed).toHaveLength(0);
    expect(replica.version()).toBe(1);
  });

  it("applies native updates as they come, raising the version without sending back", async () => {
    const replica = createReplica(native);
    await replica.load();
    const seen: number[] = [];
    replica.subscribe(() => seen.push(replica.version()));
    native.doc.getMap("programs").set("2025-03-10", { weekOf: "2025-03-10", updatedAt: 5 });
    expect(seen).toEqual([2]);
    expect(replica.mapSnapshot("programs")).toHaveProperty("2025-03-10");
    expect(native.pushed).toHaveLength(0);
  });

  it("a failed fetch rejects with the native text and leaves no listener", async () => {
    native.failState = true;
    const replica = createReplica(native);
    await expect(replica.load()).rejects.toThrow("document illisible");
    expect(native.listeners.size).toBe(0);
    expect(replica.version()).toBe(0);
  });

  it("loads once however often it is called", async () => {
    const replica = createReplica(native);
    await Promise.all([replica.load(), replica.load()]);
    expect(native.stateCalls).toBe(1);
    expect(native.listeners.size).toBe(1);
  });

  it("ignores a malformed native payload", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const replica = createReplica(native);
    await replica.load();
    for (const l of native.listeners) l(new Uint8Array([1, 2, 3, 250]));
    expect(replica.version()).toBe(1);
    spy.mockRestore();
  });
});

describe("a native update that never reached the interface", () => {
  const anne = (phone: string) => ({ id: "p1", firstName: "Anne", lastName: "Roy", phone });

  it("the next update that builds on it brings the whole document again: the record is back, as the native side holds it", async () => {
    // The native side's writes win over the other computer's concurrent one.
    native.doc.clientID = 20;
    native.doc.getMap("people").set("p1", anne(""));
    const replica = createReplica(native);
    await replica.load();
    const other = new Y.Doc();
    other.clientID = 10;
    Y.applyUpdate(other, Y.encodeStateAsUpdate(native.doc));
    const sent = Y.encodeStateVector(other);

    native.losing = true;
    native.doc.getMap("people").set("p1", anne("06 00 00 00 01"));
    native.losing = false;
    // The other computer's write arrives and loses there: its update deletes
    // it, and the interface, without the winner, holds no Anne at all.
    other.getMap("people").set("p1", anne("07 00 00 00 02"));
    Y.applyUpdate(native.doc, Y.encodeStateAsUpdate(other, sent), "sync");
    await flush();
    // A write onto the winner (a merge's): it waits in the interface for the
    // update it never received.
    native.doc.getMap("people").set("p1", anne("07 00 00 00 02"));
    await flush();
    expect(replica.mapSnapshot("people")).toEqual({ p1: anne("07 00 00 00 02") });
    expect(replica.doc.store.pendingStructs).toBeNull();
    expect(native.stateCalls).toBe(2);
    expect(native.pushed).toHaveLength(0);
  });

  it("a gap that the native side cannot fill either is asked once, and filled by the update that later comes", async () => {
    const other = new Y.Doc();
    const step = (change: () => void) => {
      const sv = Y.encodeStateVector(other);
      change();
      return Y.encodeStateAsUpdate(other, sv);
    };
    Y.applyUpdate(other, Y.encodeStateAsUpdate(native.doc));
    const first = step(() => other.getMap("people").set("p1", anne("")));
    const second = step(() => other.getMap("people").set("p1", anne("06 00 00 00 01")));
    // The second write reached the native side before the first.
    Y.applyUpdate(native.doc, second, "sync");
    const replica = createReplica(native);
    await replica.load();
    expect(replica.doc.store.pendingStructs).not.toBeNull();
    for (const name of ["Les Tilleuls", "Les Chênes", "Les Érables"]) {
      native.doc.getMap("settings").set("name", name);
      await flush();
    }
    expect(native.stateCalls).toBe(1);
    expect(replica.mapSnapshot("settings")).toEqual({ name: "Les Érables" });
    Y.applyUpdate(native.doc, first, "sync");
    await flush();
    expect(replica.mapSnapshot("people")).toEqual({ p1: anne("06 00 00 00 01") });
    expect(replica.doc.store.pendingStructs).toBeNull();
    expect(native.stateCalls).toBe(1);
  });
});

describe("the merges' notices in the document", () => {
  // Written by the native side only: entries as plain values and as nested maps.
  function writeMerges(doc: Y.Doc, at: number) {
    const merges = doc.getMap<unknown>("merges");
    merges.set(`n${at}`, { kind: "deleted", map: "people", key: "p1", field: "", deletedBy: "a", editedBy: "b", at });
    const nested = new Y.Map<unknown>();
    merges.set(`m${at}`, nested);
    nested.set("told", ["a"]);
    nested.set("at", at);
  }

  it("are applied with the rest of the document, change no other snapshot, and are never sent back", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      native.doc.getMap("people").set("p1", { id: "p1", firstName: "Anne" });
      writeMerges(native.doc, 1);
      const replica = createReplica(native);
      await replica.load();
      expect(replica.mapSnapshot("people")).toEqual({ p1: { id: "p1", firstName: "Anne" } });
      const people = replica.mapSnapshot("people");
      const settings = replica.mapSnapshot("settings");

      const before = replica.version();
      native.doc.transact(() => {
        writeMerges(native.doc, 2);
        native.doc.getMap<unknown>("merges").delete("n1");
      });
      await flush();
      expect(replica.version()).toBe(before + 1);
      expect(replica.mapSnapshot("people")).toBe(people);
      expect(replica.mapSnapshot("settings")).toBe(settings);
      expect(native.pushed).toHaveLength(0);

      // The page's own writes still go through, and leave the notices as the native side wrote them.
      const stored = native.doc.getMap("merges").toJSON();
      replica.doc.getMap("settings").set("name", "Nord");
      await replica.settled();
      expect(native.pushed).toHaveLength(1);
      expect(native.doc.getMap("settings").toJSON()).toEqual({ name: "Nord" });
      expect(native.doc.getMap("merges").toJSON()).toEqual(stored);
      expect(Object.keys(stored).sort()).toEqual(["m1", "m2", "n2"]);
      // Both copies hold the same document.
      expect(Y.encodeStateVector(replica.doc)).toEqual(Y.encodeStateVector(native.doc));
      expect(spy).not.toHaveBeenCalled();
    } finally {
      spy.mockRestore();
    }
  });
});

describe("sending local changes", () => {
  it("one local transaction sends exactly one update, which the native side applies", async () => {
    const replica = createReplica(native);
    await replica.load();
    replica.doc.getMap("settings").set("auxClass", true);
    await flush();
    expect(native.pushed).toHaveLength(1);
    expect(native.doc.getMap("settings").get("auxClass")).toBe(true);
    expect(replica.version()).toBe(2);
  });

  it("a transaction that changes nothing sends nothing and keeps the version", async () => {
    const replica = createReplica(native);
    await replica.load();
    replica.doc.getMap("people").delete("nobody");
    await flush();
    expect(native.pushed).toHaveLength(0);
    expect(replica.version()).toBe(1);
  });

  it("a failed send marks the replica unsent and sends the whole state until it succeeds", async () => {
    vi.useFakeTimers();
    const replica = createReplica(native, { retryMs: 1000 });
    await replica.load();
    const changes: boolean[] = [];
    replica.subscribeSaveState(() => changes.push(replica.saveState().unsent));

    native.failPushes = true;
    replica.doc.getMap("settings").set("name", "A");
    await vi.advanceTimersByTimeAsync(0);
    expect(replica.saveState()).toEqual({ unsent: true, error: "disque plein" });

    // Still failing: the retry fails too and the state stays unsent.
    await vi.advanceTimersByTimeAsync(1000);
    expect(replica.saveState().unsent).toBe(true);
    expect(native.doc.getMap("settings").get("name")).toBeUndefined();

    native.failPushes = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(replica.saveState()).toEqual({ unsent: false, error: "" });
    expect(native.doc.getMap("settings").get("name")).toBe("A");
    expect(changes).toEqual([true, false]);

    // Back to single updates once saved.
    const before = native.pushed.length;
    replica.doc.getMap("settings").set("midweekDay", 4);
    await vi.advanceTimersByTimeAsync(0);
    expect(native.pushed).toHaveLength(before + 1);
    expect(replica.saveState().unsent).toBe(false);
  });

  it("a change made while unsent is sent with the whole state and clears the mark", async () => {
    vi.useFakeTimers();
    const replica = createReplica(native, { retryMs: 60_000 });
    await replica.load();
    native.failPushes = true;
    replica.doc.getMap("settings").set("name", "A");
    await vi.advanceTimersByTimeAsync(0);
    expect(replica.saveState().unsent).toBe(true);

    native.failPushes = false;
    replica.doc.getMap("settings").set("midweekTime", "18:30");
    await vi.advanceTimersByTimeAsync(0);
    expect(replica.saveState().unsent).toBe(false);
    expect(native.doc.getMap("settings").toJSON()).toEqual({ name: "A", midweekTime: "18:30" });
    // The pending retry was cancelled: nothing more is sent later.
    const count = native.pushed.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(native.pushed).toHaveLength(count);
  });

  it("a failure of an older send after a newer whole-state success is already covered", async () => {
    const calls: { resolve: () => void; reject: (e: Error) => void; bytes: Uint8Array }[] = [];
    const slow: NativeDoc = {
      state: native.state,
      onUpdate: native.onUpdate,
      push: (bytes) =>
        new Promise<null>((resolve, reject) => {
          calls.push({ resolve: () => resolve(null), reject, bytes });
        }),
    };
    const replica = createReplica(slow, { retryMs: 60_000 });
    await replica.load();
    const map = replica.doc.getMap("settings");
    map.set("a", 1); // call 0: will fail first
    map.set("b", 2); // call 1: will fail after the whole state was stored
    calls[0].reject(new Error("x"));
    await flush();
    expect(replica.saveState().unsent).toBe(true);
    map.set("c", 3); // call 2: whole state
    calls[2].resolve();
    await flush();
    expect(replica.saveState().unsent).toBe(false);
    calls[1].reject(new Error("late"));
    await flush();
    expect(replica.saveState().unsent).toBe(false);
    // The whole state held all three changes.
    const check = new Y.Doc();
    Y.applyUpdate(check, calls[2].bytes);
    expect(check.getMap("settings").toJSON()).toEqual({ a: 1, b: 2, c: 3 });
  });

  it("a failure of a send made after the whole state keeps the replica unsent", async () => {
    let fail = true;
    const pushes: Uint8Array[] = [];
    const flaky: NativeDoc = {
      state: native.state,
      onUpdate: native.onUpdate,
      push: async (bytes) => {
        pushes.push(bytes);
        if (fail) throw new Error("x");
        return null;
      },
    };
    vi.useFakeTimers();
    const replica = createReplica(flaky, { retryMs: 1000 });
    await replica.load();
    replica.doc.getMap("settings").set("a", 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(replica.saveState().unsent).toBe(true);
    fail = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(replica.saveState().unsent).toBe(false);
    fail = true;
    replica.doc.getMap("settings").set("b", 2);
    await vi.advanceTimersByTimeAsync(0);
    expect(replica.saveState().unsent).toBe(true);
    fail = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(replica.saveState().unsent).toBe(false);
    const check = new Y.Doc();
    Y.applyUpdate(check, pushes[pushes.length - 1]);
    expect(check.getMap("settings").toJSON()).toEqual({ a: 1, b: 2 });
  });
});

describe("saves to disk on the native side", () => {
  it("a failed save marks the replica unsent until the native side saves again", async () => {
    vi.useFakeTimers();
    const replica = createReplica(native, { retryMs: 60_000 });
    await replica.load();
    replica.doc.getMap("settings").set("name", "A");
    await vi.advanceTimersByTimeAsync(0);
    expect(replica.saveState().unsent).toBe(false);

    native.reportSave("Is a directory");
    expect(replica.saveState()).toEqual({ unsent: true, error: "Is a directory" });
    native.reportSave(null);
    expect(replica.saveState()).toEqual({ unsent: false, error: "" });
  });

  it("retries with the whole state, and a send the native side accepts clears the mark", async () => {
    vi.useFakeTimers();
    const replica = createReplica(native, { retryMs: 1000 });
    await replica.load();
    replica.doc.getMap("settings").set("name", "A");
    await vi.advanceTimersByTimeAsync(0);
    const before = native.pushed.length;
    native.reportSave("Is a directory");
    // The native side refuses the retry while its save still fails.
    native.failPushes = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(replica.saveState().unsent).toBe(true);
    native.failPushes = false;
    await vi.advanceTimersByTimeAsync(1000);
    expect(replica.saveState()).toEqual({ unsent: false, error: "" });
    const whole = native.pushed[native.pushed.length - 1];
    expect(native.pushed.length).toBe(before + 1);
    const check = new Y.Doc();
    Y.applyUpdate(check, whole);
    expect(check.getMap("settings").get("name")).toBe("A");
  });

  it("a native save reported while a send of its own failed keeps the mark", async () => {
    vi.useFakeTimers();
    const replica = createReplica(native, { retryMs: 60_000 });
    await replica.load();
    native.failPushes = true;
    replica.doc.getMap("settings").set("name", "A");
    await vi.advanceTimersByTimeAsync(0);
    native.reportSave(null);
    expect(replica.saveState()).toEqual({ unsent: true, error: "disque plein" });
  });
});

describe("snapshots", () => {
  it("are the same object until their own map changes, then a new one", async () => {
    const replica = createReplica(native);
    await replica.load();
    const a = replica.mapSnapshot("people");
    const programs = replica.mapSnapshot("programs");
    expect(replica.mapSnapshot("people")).toBe(a);
    // Writing people (an import's slices) leaves the other maps' snapshots, and what is derived from them, as they were.
    replica.doc.getMap("people").set("p1", { id: "p1", firstName: "Anne" });
    const b = replica.mapSnapshot("people");
    expect(b).not.toBe(a);
    expect(b).toEqual({ p1: { id: "p1", firstName: "Anne" } });
    expect(replica.mapSnapshot("programs")).toBe(programs);
    replica.doc.getMap("settings").set("name", "X");
    expect(replica.mapSnapshot("people")).toBe(b);
    expect(replica.mapSnapshot("settings")).toEqual({ name: "X" });
  });

  it("follow a change inside a nested value, and changes that come from the native side", async () => {
    const replica = createReplica(native);
    await replica.load();
    const inner = new Y.Map<unknown>();
    replica.doc.getMap("programs").set("2025-03-10", inner);
    const a = replica.mapSnapshot("programs");
    const people = replica.mapSnapshot("people");
    inner.set("chairman", "p1");
    const b = replica.mapSnapshot("programs");
    expect(b).not.toBe(a);
    expect(b).toEqual({ "2025-03-10": { chairman: "p1" } });
    expect(replica.mapSnapshot("people")).toBe(people);
    native.doc.getMap("people").set("p2", { id: "p2", firstName: "Luc" });
    await flush();
    expect(replica.mapSnapshot("people")).toEqual({ p2: { id: "p2", firstName: "Luc" } });
    expect(replica.mapSnapshot("programs")).toBe(b);
  });

  it("calls the listeners in their order of registration and stops a removed one", async () => {
    const replica = createReplica(native);
    await replica.load();
    const order: string[] = [];
    replica.subscribe(() => order.push("first"));
    const stop = replica.subscribe(() => order.push("second"));
    replica.subscribe(() => order.push("third"));
    replica.doc.getMap("settings").set("a", 1);
    stop();
    replica.doc.getMap("settings").set("a", 2);
    expect(order).toEqual(["first", "second", "third", "first", "third"]);
  });
});
