import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesFromBase64, callCommand, handleBeforeClose, listenEvent, listenerCount } from "./bridge";
import { api } from "./api";
import type { ItemTexts } from "./types";

interface Sent {
  url: string;
  type: string | null;
  body: unknown;
}

let sent: Sent[];
let answer: () => Response;

function json(value: unknown): Response {
  return new Response(JSON.stringify(value), { status: 200, headers: { "Content-Type": "application/json" } });
}

beforeEach(() => {
  sent = [];
  answer = () => json(null);
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    expect(init.method).toBe("POST");
    const headers = new Headers(init.headers);
    const body = init.body instanceof Uint8Array ? init.body : JSON.parse(init.body as string);
    sent.push({ url, type: headers.get("Content-Type"), body });
    return answer();
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("api argument shapes", () => {
  const cases: [string, () => Promise<unknown>, string, unknown][] = [
    ["doc.state", () => api.doc.state(), "doc_state", {}],
    ["doc.save", () => api.doc.save(), "doc_save", {}],
    ["relay.request without body", () => api.relay.request("GET", "/x", "tok"), "relay_request",
      { method: "GET", path: "/x", token: "tok", body: null }],
    ["relay.request with body", () => api.relay.request("POST", "/y", "t", { a: 1 }), "relay_request",
      { method: "POST", path: "/y", token: "t", body: { a: 1 } }],
    ["app.info", () => api.app.info(), "app_info", {}],
    ["app.setIdentity", () => api.app.setIdentity({ userName: "Luc" }), "set_identity", { identity: { userName: "Luc" } }],
    ["app.openExternal", () => api.app.openExternal("https://a"), "open_external", { url: "https://a" }],
    ["app.openPath", () => api.app.openPath("/p"), "open_path", { path: "/p" }],
    ["app.showItem", () => api.app.showItem("/f"), "show_item", { path: "/f" }],
    ["app.print", () => api.app.print(), "print_page", {}],
    ["app.openBackups", () => api.app.openBackups(), "backup_open", {}],
    ["app.restoreBackup", () => api.app.restoreBackup(), "backup_restore", {}],
    ["app.exportBackup", () => api.app.exportBackup(), "backup_export", {}],
    ["app.saveText", () => api.app.saveText("n.csv", "CSV", "csv", "a;b"), "save_text",
      { name: "n.csv", filter: "CSV", ext: "csv", content: "a;b" }],
    ["auto.state", () => api.auto.state(), "auto_state", {}],
    ["auto.run", () => api.auto.run(), "auto_run", {}],
    ["auto.configure", () => api.auto.configure({ enabled: true }), "auto_configure", { patch: { enabled: true } }],
    ["auto.chooseLibrary", () => api.auto.chooseLibrary(), "auto_choose_library", {}],
    ["auto.openLibrary", () => api.auto.openLibrary(), "auto_open_library", {}],
    ["auto.importFile", () => api.auto.importFile(), "auto_import_file", {}],
    ["assign.auto", () => api.assign.auto({ weeks: ["2025-03-10"], overwrite: false, apply: true }), "auto_assign",
      { req: { weeks: ["2025-03-10"], overwrite: false, apply: true } }],
    ["sync.status", () => api.sync.status(), "sync_status", {}],
    ["sync.create", () => api.sync.create({ name: "A", passphrase: "p" }), "sync_create", { req: { name: "A", passphrase: "p" } }],
    ["sync.join keeps only the passphrase", () => api.sync.join({ passphrase: "p", extra: 1 } as { passphrase: string }),
      "sync_join", { passphrase: "p" }],
    ["sync.leave", () => api.sync.leave(), "sync_leave", {}],
    ["sync.now", () => api.sync.now(), "sync_now", {}],
    ["sync.rotate takes the bare text", () => api.sync.rotate("p"), "sync_rotate", { passphrase: "p" }],
    ["sync.openFolder", () => api.sync.openFolder(), "sync_open_folder", {}],
    ["sync.exportPackage", () => api.sync.exportPackage(), "sync_export", {}],
    ["sync.importPackage", () => api.sync.importPackage(), "sync_import", {}],
  ];

  it.each(cases)("%s", async (_label, call, command, body) => {
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe("ipc://localhost/" + command);
    expect(sent[0].type).toBe("application/json");
    expect(sent[0].body).toEqual(body);
  });

  it("covers the 30 commands", () => {
    expect(new Set(cases.map((c) => c[2])).size + 1).toBe(30); // + doc_update below
  });

  it("doc.push sends the raw bytes", async () => {
    const buffer = new Uint8Array([9, 1, 2, 3, 9]);
    await api.doc.push(buffer.subarray(1, 4));
    expect(sent[0].url).toBe("ipc://localhost/doc_update");
    expect(sent[0].type).toBe("application/octet-stream");
    expect(Array.from(sent[0].body as Uint8Array)).toEqual([1, 2, 3]);
  });
});

describe("results", () => {
  it("doc.state wraps raw bytes, an empty document included", async () => {
    answer = () => new Response(new Uint8Array([0, 0]), { status: 200, headers: { "Content-Type": "application/octet-stream" } });
    const bytes = await api.doc.state();
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes)).toEqual([0, 0]);
  });

  it("doc.state unpacks a compressed answer", async () => {
    const plain = Uint8Array.from({ length: 200_000 }, (_, i) => (i * 7919) % 251);
    const packed = new Uint8Array(await new Response(new Response(plain).body!.pipeThrough(new CompressionStream("gzip"))).arrayBuffer());
    answer = () => new Response(packed, { status: 200, headers: { "Content-Type": "application/gzip" } });
    const bytes = await api.doc.state();
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(bytes).toEqual(plain);

    answer = () => new Response(packed.subarray(0, packed.length - 9), { status: 200, headers: { "Content-Type": "application/gzip" } });
    await expect(api.doc.state()).rejects.toThrow();
  });

  it.each([
    [{ status: 3, json: { ok: true } }],
    [null],
    [[{ key: "2025-03-10|du.av", personId: "p" }]],
  ])("passes the JSON result %j", async (value) => {
    answer = () => json(value);
    expect(await callCommand("x")).toEqual(value);
  });

  it.each([
    [500, "Adresse refusée"],
    [400, "command save_text missing required key name"],
    [404, ""],
  ])("status %i rejects with the body text unchanged", async (status, text) => {
    answer = () => new Response(text, { status, headers: { "Content-Type": "text/plain" } });
    const failure = await callCommand("open_external", { url: "x" }).then(() => new Error("resolved"), (e: Error) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe(text);
  });

  it("passes an error object of the transport unchanged", async () => {
    const boom = new TypeError("Load failed");
    vi.stubGlobal("fetch", async () => {
      throw boom;
    });
    await expect(callCommand("app_info")).rejects.toBe(boom);
  });

  it("turns a non-error failure into an error with its text", async () => {
    vi.stubGlobal("fetch", () => Promise.reject("plain text"));
    const failure = await callCommand("app_info").then(() => new Error("resolved"), (e: Error) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe("plain text");
  });
});

describe("events", () => {
  it("delivers the payload alone to every subscriber of the name", () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = listenEvent("sync:status")((p) => a.push(p));
    const stopB = listenEvent("sync:status")((p) => b.push(p));
    const stopOther = listenEvent("auto:state")(() => a.push("wrong"));
    window.__QUORVEL__!.emit("sync:status", { configured: true });
    expect(a).toEqual([{ configured: true }]);
    expect(b).toEqual([{ configured: true }]);
    stopA();
    stopB();
    stopOther();
  });

  it("an unsubscribed subscriber never fires and leaves no listener", () => {
    const got: unknown[] = [];
    const stop = listenEvent("doc:update")((p) => got.push(p));
    stop();
    window.__QUORVEL__!.emit("doc:update", [1, 2]);
    expect(got).toEqual([]);
    expect(listenerCount("doc:update")).toBe(0);
    stop(); // twice is harmless
    expect(listenerCount("doc:update")).toBe(0);
  });

  it("a listener that unsubscribes another during dispatch stops it", () => {
    const got: string[] = [];
    let stopSecond = () => {};
    const stopFirst = listenEvent("e")(() => {
      got.push("first");
      stopSecond();
    });
    stopSecond = listenEvent("e")(() => got.push("second"));
    window.__QUORVEL__!.emit("e", null);
    expect(got).toEqual(["first"]);
    stopFirst();
    expect(listenerCount("e")).toBe(0);
  });

  it("a throwing listener does not keep the event from the others", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    const stop1 = listenEvent("e2")(() => {
      throw new Error("x");
    });
    const stop2 = listenEvent("e2")((p) => got.push(p));
    window.__QUORVEL__!.emit("e2", 7);
    expect(got).toEqual([7]);
    stop1();
    stop2();
    spy.mockRestore();
  });
});

// The native side writes "doc:update" as one base64 JSON string; these are
// its exact texts for these bytes (see the native payload test).
const nativeTexts: [string, number[]][] = [
  ["", []],
  ["AA==", [0]],
  ["+/8=", [0xfb, 0xff]],
  ["AQID", [1, 2, 3]],
  ["ABCDEFGHIJKL", [0, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b]],
  ["/////w==", [0xff, 0xff, 0xff, 0xff]],
];

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

describe("bytes sent as base64", () => {
  it("reads the native side's texts back to its bytes", () => {
    for (const [text, bytes] of nativeTexts) expect(Array.from(bytesFromBase64(text)), text).toEqual(bytes);
  });

  it("every byte value and length survives the trip", () => {
    let seed = 7;
    for (const n of [0, 1, 2, 3, 4, 5, 255, 256, 257, 20_000]) {
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i++) bytes[i] = i < 256 ? i : (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
      expect(bytesFromBase64(toBase64(bytes))).toEqual(bytes);
    }
  });

  it("doc:update reaches the replica's subscriber as bytes", () => {
    const got: Uint8Array[] = [];
    const stop = api.doc.onUpdate((u) => got.push(u));
    window.__QUORVEL__!.emit("doc:update", "AQID");
    stop();
    expect(got).toHaveLength(1);
    expect(got[0]).toBeInstanceOf(Uint8Array);
    expect(Array.from(got[0])).toEqual([1, 2, 3]);
  });

  it("a payload that is not base64 text reaches no subscriber", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: Uint8Array[] = [];
    const stop = api.doc.onUpdate((u) => got.push(u));
    for (const bad of [[1, 2], "AQ*D", null, { a: 1 }]) window.__QUORVEL__!.emit("doc:update", bad);
    window.__QUORVEL__!.emit("doc:update", "AA==");
    stop();
    expect(got.map((u) => Array.from(u))).toEqual([[0]]);
    expect(spy).toHaveBeenCalledTimes(4);
    spy.mockRestore();
  });
});

describe("the close's hand-over", () => {
  it("passes the native side's choice to the page's close work, and anything else asks", async () => {
    const seen: string[] = [];
    handleBeforeClose(async (choice) => {
      seen.push(choice);
      return choice === "ask" ? "away" : null;
    });
    const cases: [unknown, string, string | null][] = [
      ["save", "save", null],
      ["discard", "discard", null],
      ["ask", "ask", "away"],
      [undefined, "ask", "away"],
      ["Save", "ask", "away"],
      [1, "ask", "away"],
    ];
    for (const [given, choice, answer] of cases) {
      expect(await window.__QUORVEL__!.beforeClose(given as string), String(given)).toBe(answer);
      expect(seen.pop(), String(given)).toBe(choice);
    }
  });
});

describe("relay answers", () => {
  const bytesAnswer = (items: string[], type = "application/octet-stream") => {
    const enc = new TextEncoder();
    const parts = items.map((t) => enc.encode(t));
    const head = enc.encode(`${JSON.stringify({ status: 200, json: null, lengths: parts.map((p) => p.length) })}\n`);
    const all = new Uint8Array(head.length + parts.reduce((n, p) => n + p.length, 0));
    all.set(head);
    let at = head.length;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    return () => new Response(all, { status: 200, headers: { "Content-Type": type } });
  };
  const textsOf = (items: ItemTexts | undefined) => items && Array.from({ length: items.length }, (_, i) => items.at(i));

  it("hands a list's items over as the relay sent them: backslashes, quotes, newlines and non-ASCII once", async () => {
    const items = [
      JSON.stringify({ id: "a", msg: "\\".repeat(5000) }),
      `{"id":"b","msg":"\\"\\n\\\\u00e9 \u00e9t\u00e9 \uD83D\uDE00"}`,
      "null",
      `{ "id" : "c" }\n`,
    ];
    answer = bytesAnswer(items);
    const response = await api.relay.request("GET", "/v1/s/inbox", "t");
    expect({ ...response, items: textsOf(response.items) }).toEqual({ status: 200, json: null, items });
    expect(response.items!.at(0)!.length).toBe(items[0].length);
    expect(JSON.parse(response.items!.at(0)!).msg.length).toBe(5000);
    expect(response.items!.at(items.length)).toBeUndefined();
  });

  it("a large list, compressed on the way, gives each item whole", async () => {
    const items = Array.from({ length: 4 }, (_, i) => JSON.stringify({ id: `s${i}`, msg: "\\".repeat(40_000 + i) }));
    const plain = await bytesAnswer(items)().arrayBuffer();
    const packed = new Uint8Array(await new Response(new Response(plain).body!.pipeThrough(new CompressionStream("gzip"))).arrayBuffer());
    answer = () => new Response(packed, { status: 200, headers: { "Content-Type": "application/gzip" } });
    const response = await api.relay.request("GET", "/v1/s/inbox", "t");
    expect(textsOf(response.items)).toEqual(items);
  });

  it("an empty list gives no items; a JSON answer passes as it is", async () => {
    answer = bytesAnswer([]);
    const empty = await api.relay.request("GET", "/v1/s/inbox", "t");
    expect({ ...empty, items: textsOf(empty.items) }).toEqual({ status: 200, json: null, items: [] });
    answer = () => json({ status: 404, json: { error: "Rien" } });
    expect(await api.relay.request("GET", "/v1/s/x", "t")).toEqual({ status: 404, json: { error: "Rien" } });
  });
});
