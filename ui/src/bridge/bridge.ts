// The only road to the native side: commands go over fetch to the ipc scheme,
// events come back through window.__QUORVEL__.emit, which the native side
// evaluates in the page.

const COMMAND_BASE = "ipc://localhost/";

export type CommandArgs = Record<string, unknown> | Uint8Array | undefined;

function toError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/**
 * Unpacks a gzip answer into one buffer of the size that its last four bytes
 * give (the plain size, modulo 2^32), so that the plain bytes are not gathered
 * in pieces and then copied whole once more. A size that does not hold grows
 * the buffer as needed.
 */
async function gunzip(packed: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  const told = packed.length >= 4 ? new DataView(packed.buffer, packed.byteOffset + packed.length - 4, 4).getUint32(0, true) : 0;
  let out = new Uint8Array(told);
  let at = 0;
  const reader = new Response(packed).body!.pipeThrough(new DecompressionStream("gzip")).getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.length > out.length) {
      const larger = new Uint8Array(Math.max(at + value.length, out.length * 2));
      larger.set(out.subarray(0, at));
      out = larger;
    }
    out.set(value, at);
    at += value.length;
  }
  return at === out.length ? out : out.slice(0, at);
}

export async function callCommand<T = unknown>(name: string, args?: CommandArgs): Promise<T> {
  const raw = args instanceof Uint8Array;
  let response: Response;
  try {
    response = await fetch(COMMAND_BASE + name, {
      method: "POST",
      headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
      // A fresh copy keeps the body exactly the view's bytes even when the view
      // is a window on a larger buffer.
      body: raw ? (args as Uint8Array).slice() : JSON.stringify(args ?? {}),
    });
  } catch (e) {
    throw toError(e);
  }
  if (response.status !== 200) {
    let text: string;
    try {
      text = await response.text();
    } catch (e) {
      throw toError(e);
    }
    throw new Error(text);
  }
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await response.arrayBuffer()) as T;
  }
  // Large byte answers come compressed.
  if (type.startsWith("application/gzip")) return (await gunzip(new Uint8Array(await response.arrayBuffer()))) as T;
  const text = await response.text();
  return (text === "" ? null : JSON.parse(text)) as T;
}

type Listener = (payload: unknown) => void;

const listeners = new Map<string, Set<Listener>>();

function emit(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  // A copy: a listener may unsubscribe itself or others while we dispatch.
  for (const listener of [...set]) {
    try {
      listener(payload);
    } catch (e) {
      // One faulty listener must not keep the event from the others.
      console.error(`event ${name}:`, e);
    }
  }
}

/**
 * At close, what becomes of the edits that need the user's word: kept back
 * for a question ("ask"), written ("save") or dropped ("discard").
 */
export type CloseChoice = "ask" | "save" | "discard";

/**
 * Typed work that the close asks about before writing: a new person, an
 * absence, an outgoing talk, an emergency contact not yet added, a special
 * week's reason, an import whose columns were chosen, a pasted list of names,
 * a guest speaker's name not yet given to the week.
 */
export type HeldWork = "person" | "away" | "talk" | "contact" | "week" | "import" | "list" | "guest";

/** Typed work a signal's close could not write, and whose it was. */
export interface LeftWork {
  work: HeldWork;
  who: string;
}

/**
 * The page's answer: what was kept back for the user's word, null, or "stay"
 * when "save" found work it cannot write as it is (shown with its error):
 * the window stays.
 */
export type CloseAnswer = HeldWork | "several" | "stay" | null;

type BeforeClose = (choice: CloseChoice) => Promise<CloseAnswer>;

let beforeClose: BeforeClose = async () => null;

/**
 * What the page does when the window closes, before the native side decides
 * whether it may; the native side waits for it within a bound.
 */
export function handleBeforeClose(fn: BeforeClose): void {
  beforeClose = fn;
}

declare global {
  interface Window {
    __QUORVEL__?: { emit: (name: string, payload: unknown) => void; beforeClose: (choice?: string) => Promise<CloseAnswer> };
  }
}

// Anything the native side passes but "save" and "discard" asks.
const closeChoice = (choice: unknown): CloseChoice => (choice === "save" || choice === "discard" ? choice : "ask");

if (typeof window !== "undefined") {
  window.__QUORVEL__ = { emit, beforeClose: (choice) => beforeClose(closeChoice(choice)) };
}

export type Subscriber<T> = (callback: (payload: T) => void) => () => void;

export function listenEvent<T>(name: string): Subscriber<T> {
  return (callback) => {
    let ended = false;
    const listener: Listener = (payload) => {
      if (!ended) callback(payload as T);
    };
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    set.add(listener);
    return () => {
      if (ended) return;
      ended = true;
      const current = listeners.get(name);
      if (!current) return;
      current.delete(listener);
      if (current.size === 0) listeners.delete(name);
    };
  };
}

/**
 * The bytes of a base64 text, as the native side writes bytes into an event:
 * decoded straight into one array, never one value per byte.
 */
export function bytesFromBase64(text: string): Uint8Array {
  const native = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array };
  if (typeof native.fromBase64 === "function") return native.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** An event whose payload is bytes, sent as one base64 string. */
export function listenBytes(name: string): Subscriber<Uint8Array> {
  const listen = listenEvent<string>(name);
  return (callback) =>
    listen((payload) => {
      if (typeof payload !== "string") throw new Error(`${name}: the payload is not base64 text`);
      callback(bytesFromBase64(payload));
    });
}

/** Number of live listeners of an event (used by tests and diagnostics). */
export function listenerCount(name: string): number {
  return listeners.get(name)?.size ?? 0;
}
