import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

let container: HTMLElement;
const calls: string[] = [];

beforeEach(() => {
  vi.resetModules();
  calls.length = 0;
  container = document.createElement("div");
  document.body.append(container);
});

afterEach(() => {
  container.remove();
  vi.unstubAllGlobals();
});

function stubNative(docState: () => Response) {
  vi.stubGlobal("fetch", async (url: string) => {
    const name = url.replace("ipc://localhost/", "");
    calls.push(name);
    if (name === "doc_state") return docState();
    return new Response("indisponible", { status: 500 });
  });
}

describe("startInterface", () => {
  it("a failed load shows one French line with the error text and mounts nothing else", async () => {
    stubNative(() => new Response("document illisible", { status: 500 }));
    const { startInterface } = await import("./startInterface");
    await act(() => startInterface(container));
    expect(container.textContent).toBe("Impossible de charger le document : document illisible");
    expect(container.querySelector("nav")).toBeNull();
    expect(calls).toContain("app_info");
  });

  it("mounts the shell once the document is loaded, even when the native states fail", async () => {
    stubNative(() => new Response(new Uint8Array([0, 0]), { status: 200, headers: { "Content-Type": "application/octet-stream" } }));
    const { startInterface } = await import("./startInterface");
    await act(() => startInterface(container));
    expect(container.querySelector("nav")).not.toBeNull();
    expect(container.textContent).toContain("Automatisations en pause");
    expect(container.textContent).toContain("Partage désactivé");
    expect(calls.indexOf("doc_state")).toBeLessThan(calls.indexOf("auto_state"));
  });

  it("draws nothing until the document has arrived", async () => {
    let answer!: (r: Response) => void;
    vi.stubGlobal("fetch", (url: string) => {
      const name = url.replace("ipc://localhost/", "");
      calls.push(name);
      if (name === "doc_state") return new Promise<Response>((ok) => (answer = ok));
      return Promise.resolve(new Response("indisponible", { status: 500 }));
    });
    const { startInterface } = await import("./startInterface");
    const started = startInterface(container);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(calls).toContain("doc_state");
    expect(container.childElementCount).toBe(0);
    const state = new Uint8Array([0, 0]);
    await act(async () => {
      answer(new Response(state, { status: 200, headers: { "Content-Type": "application/octet-stream" } }));
      await started;
    });
    expect(container.querySelector("nav")).not.toBeNull();
  });
});
