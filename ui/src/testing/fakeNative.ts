// The native side as the interface's tests see it: answers in the wire form
// of the ipc scheme, and a stand-in for fetch that holds a document.
import { vi } from "vitest";
import * as Y from "yjs";

export function jsonReply(value: unknown): Response {
  return new Response(JSON.stringify(value), { status: 200, headers: { "Content-Type": "application/json" } });
}

export function bytesReply(bytes: Uint8Array): Response {
  return new Response(bytes.slice(), { status: 200, headers: { "Content-Type": "application/octet-stream" } });
}

export function failReply(text: string): Response {
  return new Response(text, { status: 500 });
}

type Answer = Response | undefined;

export interface NativeHandlers {
  /** Every command but the two document ones; nothing answered = null. */
  command?: (name: string, args: unknown) => Answer | Promise<Answer>;
  /** Called before an update is applied; an answer replaces the apply. */
  push?: () => Answer;
}

/** Replaces fetch: doc_state answers `doc`, doc_update is applied to it. */
export function stubNative(doc: Y.Doc, handlers: NativeHandlers = {}): void {
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const name = url.replace("ipc://localhost/", "");
    if (name === "doc_state") return bytesReply(Y.encodeStateAsUpdate(doc));
    if (name === "doc_update") {
      const refused = handlers.push?.();
      if (refused) return refused;
      Y.applyUpdate(doc, init.body as Uint8Array);
      return jsonReply(null);
    }
    const args = typeof init?.body === "string" ? JSON.parse(init.body) : undefined;
    return (await handlers.command?.(name, args)) ?? jsonReply(null);
  });
}

/** A native side that keeps what the page names at a signal (`held_left`). */
export function stubHeldLeft(doc: Y.Doc = new Y.Doc()): unknown[] {
  const left: unknown[] = [];
  stubNative(doc, {
    command: (name, args) => {
      if (name === "held_left") left.push(...(args as { left: unknown[] }).left);
      return undefined;
    },
  });
  return left;
}
