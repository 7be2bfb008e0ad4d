import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultSettings } from "../domain/vocabulary";
import { overlaySettings, sortPeople, useBackendState } from "./hooks";
import type { Person } from "./schema";
import { auxClassOn, congregationDoc } from "./store";

afterEach(cleanup);

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeEvent<T>() {
  const callbacks = new Set<(p: T) => void>();
  return {
    subscribe: (cb: (p: T) => void) => {
      callbacks.add(cb);
      return () => {
        callbacks.delete(cb);
      };
    },
    emit: (p: T) => callbacks.forEach((cb) => cb(p)),
    count: () => callbacks.size,
  };
}

describe("useBackendState", () => {
  it("takes the getter's answer, then every event", async () => {
    const answer = deferred<string>();
    const event = fakeEvent<string>();
    const { result } = renderHook(() => useBackendState(() => answer.promise, event.subscribe));
    expect(result.current[0]).toBeUndefined();
    await act(async () => answer.resolve("first"));
    expect(result.current[0]).toBe("first");
    act(() => event.emit("second"));
    expect(result.current[0]).toBe("second");
  });

  it("keeps an event's payload over a getter answer that comes later", async () => {
    const answer = deferred<string>();
    const event = fakeEvent<string>();
    const { result } = renderHook(() => useBackendState(() => answer.promise, event.subscribe));
    act(() => event.emit("new"));
    await act(async () => answer.resolve("old"));
    expect(result.current[0]).toBe("new");
  });

  it("stays empty when the getter fails, and unsubscribes on unmount", async () => {
    const answer = deferred<string>();
    const event = fakeEvent<string>();
    const { result, unmount } = renderHook(() => useBackendState(() => answer.promise, event.subscribe));
    await act(async () => answer.reject(new Error("x")));
    expect(result.current[0]).toBeUndefined();
    unmount();
    expect(event.count()).toBe(0);
  });
});

describe("settings and people", () => {
  it("an empty settings map reads exactly the defaults; a stored key wins even when empty", () => {
    expect(overlaySettings({})).toEqual(defaultSettings);
    expect(overlaySettings({ midweekTime: "18:30", name: "Nord" })).toEqual({ ...defaultSettings, midweekTime: "18:30", name: "Nord" });
    // An emptied meeting time reads as the default.
    expect(overlaySettings({ midweekTime: "", weekendTime: null })).toEqual(defaultSettings);
  });

  it("sorts by last name, then first name, in French order", () => {
    const people = {
      a: { id: "a", firstName: "Zoé", lastName: "Élie" },
      b: { id: "b", firstName: "Anne", lastName: "Eloi" },
      c: { id: "c", firstName: "Marc", lastName: "Dupont" },
      d: { id: "d", firstName: "Ève", lastName: "Élie" },
    } as unknown as Record<string, Person>;
    expect(sortPeople(people).map((p) => p.id)).toEqual(["c", "d", "a", "b"]);
  });

  it.each([
    [undefined, false],
    [null, false],
    [true, true],
    [false, false],
  ])("auxClassOn with %j stored", (value, on) => {
    const settings = congregationDoc.getMap("settings");
    if (value === undefined) settings.delete("auxClass");
    else settings.set("auxClass", value);
    expect(auxClassOn()).toBe(on);
  });
});
