// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { createRelayCore, memoryTransport, parseInviteLink, phoneKeys, phoneOpen, phoneSeal, type RelayAnswerScript } from "../../../e2e/lib/fake_relay.mjs";
import { RelayError, checkRelayResponse, relayPathPiece } from "./client";
import { sha256Hex } from "./encoding";
import type { AwayRequest, PersonFeed } from "./feed";
import { boxLabel, inboxLabel, type SealedBox } from "./linkKeys";
import { HandledItems, SavePending, allowedTargets, awayFromRequest, createRelay, docSnapshotOf, hasCredentials, hasSameAway, inviteUrl, relayPeriodMs } from "./relay";

const NOW = Date.UTC(2026, 2, 2, 9, 0); // Monday 2 March 2026

function person(id: string, extra: Record<string, unknown> = {}) {
  return { id, firstName: `P-${id}`, lastName: "Nom", gender: "M", status: "publisher", privileges: [], active: true, ...extra };
}

function setup(
  opts: {
    people?: Record<string, unknown>[];
    approval?: boolean;
    clientID?: number;
    core?: ReturnType<typeof createRelayCore>;
    saved?: () => Promise<unknown>;
    inboxBudgetMs?: number;
  } = {},
) {
  const doc = new Y.Doc();
  if (opts.clientID !== undefined) doc.clientID = opts.clientID;
  const core = opts.core ?? createRelayCore();
  let now = NOW;
  const people = doc.getMap("people");
  for (const p of opts.people ?? [person("a"), person("b"), person("c")]) people.set(p.id as string, p);
  if (opts.approval) doc.getMap("settings").set("awayApproval", true);
  const pushed: Uint8Array[] = [];
  const relay = createRelay({
    doc,
    transport: memoryTransport(core),
    push: async (u) => void pushed.push(u),
    now: () => now,
    saved: opts.saved,
    inboxBudgetMs: opts.inboxBudgetMs,
  });
  return {
    doc,
    core,
    relay,
    pushed,
    tick: (ms: number) => (now += ms),
    calls: (method?: string) => core.requests.filter((r) => !method || r.method === method),
  };
}

async function enabled(opts: Parameters<typeof setup>[0] = {}) {
  const t = setup(opts);
  await t.relay.enableRelay("http://127.0.0.1:9");
  t.core.requests.length = 0;
  return t;
}

/** What the phone of an invited person does with its link (published first, so its token is known). */
async function phone(t: ReturnType<typeof setup>, personId: string) {
  const link = parseInviteLink(t.relay.inviteLink(personId)!);
  await t.relay.syncRelay();
  const keys = phoneKeys(link.secret);
  const space = link.space;
  const personPath = relayPathPiece(personId);
  return {
    link,
    keys,
    feed(): PersonFeed {
      const answer = t.core.handle({ method: "GET", path: `/v1/${space}/people/${personPath}`, token: keys.token });
      expect(answer.status).toBe(200);
      return phoneOpen(keys.key, (answer.json as { box: never }).box, boxLabel(space, personId)) as PersonFeed;
    },
    post(message: unknown, opts: { label?: string; id?: string; key?: Uint8Array } = {}) {
      const msg = phoneSeal(opts.key ?? keys.key, message, opts.label ?? inboxLabel(space, personId));
      const answer = t.core.handle({
        method: "POST",
        path: `/v1/${space}/people/${personPath}/inbox`,
        token: keys.token,
        body: { msg, id: opts.id },
      });
      expect(answer.status).toBe(200);
      return msg;
    },
  };
}

const away = (id: string, extra: Record<string, unknown> = {}) => ({
  kind: "away",
  id,
  from: "2026-03-10",
  to: "2026-03-12",
  for: ["a"],
  sentAt: NOW - 1000,
  ...extra,
});

describe("checkRelayResponse", () => {
  it.each([
    [{ status: 200, json: { ok: 1 } }, { ok: 1 }],
    [{ status: 204, json: null }, null],
    [{ status: 399, json: [1] }, [1]],
  ])("passes %j", (answer, json) => {
    expect(checkRelayResponse(answer)).toEqual(json);
  });

  it.each([
    [{ status: 404, json: null }, "Relais : erreur 404", 404],
    [{ status: 400, json: { error: "Corps attendu" } }, "Corps attendu", 400],
    [{ status: 500, json: { error: null } }, "Relais : erreur 500", 500],
    [{ status: 403, json: { error: 12 } }, "12", 403],
    [{ status: 401, json: ["error"] }, "Relais : erreur 401", 401],
    [{ status: 502, json: Object.create({ error: "inherited" }) }, "Relais : erreur 502", 502],
  ])("refuses %j", (answer, message, status) => {
    try {
      checkRelayResponse(answer);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(RelayError);
      expect((e as RelayError).message).toBe(message);
      expect((e as RelayError).status).toBe(status);
    }
  });
});

describe("enableRelay", () => {
  it.each([
    "http://relay.example",
    "http://192.168.1.5:8787",
    "http://localhost:8787/relay",
    "ftp://relay.example",
    "https://",
    "https:///path",
    "   ",
  ])("refuses %j and stores nothing", async (address) => {
    const t = setup();
    await expect(t.relay.enableRelay(address)).rejects.toThrow("Adresse du relais attendue en https://");
    expect(t.doc.getMap("relay").size).toBe(0);
    expect(t.core.requests).toEqual([]);
  });

  it.each([
    "https://alice:s3cret@relay.example",
    "  https://alice@relay.example/ ",
    "https://:s3cret@relay.example/v1",
    "https://@relay.example",
    "http://user:pw@localhost:8787",
    "https://relay.example:443@evil.example",
  ])("refuses %j, which names a user or password, and stores nothing", async (address) => {
    const t = setup();
    await expect(t.relay.enableRelay(address)).rejects.toThrow(
      "L’adresse du relais ne doit pas contenir d’identifiant ni de mot de passe",
    );
    expect(t.doc.getMap("relay").size).toBe(0);
    expect(t.core.requests).toEqual([]);
  });

  it.each([
    ["https://relay.example/path@x", false],
    ["https://relay.example?a=b@c", false],
    ["https://relay.example#a@b", false],
    ["https://relay.example", false],
    ["https://a@relay.example", true],
    ["https://a:b@relay.example/x", true],
  ])("sees credentials in %j: %s", (address, expected) => {
    expect(hasCredentials(address)).toBe(expected);
  });

  it("an address with a password stored earlier is never shown, linked nor called", async () => {
    const t = await enabled();
    t.relay.inviteLink("a");
    t.doc.getMap("relay").set("url", "https://alice:s3cret@relay.example");
    expect(t.relay.relayConfig()).toBeUndefined();
    expect(t.relay.inviteLink("a")).toBeUndefined();
    t.core.requests.length = 0;
    await t.relay.syncRelay(true);
    expect(t.core.requests).toEqual([]);
  });

  it("stores the trimmed address, pushes it before registering, then runs a forced exchange", async () => {
    const t = setup();
    t.doc.getMap("invites").set("a", { secret: "x".repeat(43), createdAt: NOW });
    const native = new Y.Doc();
    Y.applyUpdate(native, Y.encodeStateAsUpdate(t.doc));
    await t.relay.enableRelay("  http://localhost:8787//  ");
    const relay = t.doc.getMap("relay").toJSON();
    expect(relay.url).toBe("http://localhost:8787");
    expect(relay.space).toMatch(/^[A-Za-z0-9_-]{16}$/);
    expect(relay.adminToken).toMatch(/^[A-Za-z0-9_-]{43}$/);
    // The update that stores the address went to the native side first.
    for (const u of t.pushed) Y.applyUpdate(native, u);
    expect(native.getMap("relay").get("url")).toBe("http://localhost:8787");
    const [register, ...rest] = t.core.requests;
    expect(register).toMatchObject({ method: "POST", path: `/v1/${relay.space}/register`, token: "" });
    expect(register.body).toEqual({ adminHash: await sha256Hex(relay.adminToken as string) });
    // Published first: the inbox never holds the feeds back.
    expect(rest.map((r) => `${r.method} ${r.path}`)).toEqual([
      `PUT /v1/${relay.space}/people/a`,
      `PUT /v1/${relay.space}/people/a/notify`,
      `GET /v1/${relay.space}/inbox`,
    ]);
    expect(t.relay.relayState()).toMatchObject({ busy: false, lastSync: NOW });
  });

  it("keeps the space and admin token when enabled again, and the same links", async () => {
    const t = await enabled();
    const first = t.doc.getMap("relay").toJSON();
    const link = t.relay.inviteLink("a");
    t.relay.disableRelay();
    expect(t.relay.relayConfig()).toBeUndefined();
    expect(t.relay.inviteLink("a")).toBeUndefined();
    await t.relay.enableRelay("http://127.0.0.1:9/");
    expect(t.doc.getMap("relay").toJSON()).toEqual(first);
    expect(t.relay.inviteLink("a")).toBe(link);
  });

  it("a refused registration keeps its text and removes the address only", async () => {
    const t = setup();
    t.core.script.push((call) => (call.path.endsWith("/register") ? { status: 403, json: { error: "Espace déjà pris" } } : undefined));
    const failure = t.relay.enableRelay("https://relay.example");
    await expect(failure).rejects.toBeInstanceOf(RelayError);
    await expect(failure).rejects.toThrow("Espace déjà pris");
    const relay = t.doc.getMap("relay");
    expect(relay.has("url")).toBe(false);
    expect(relay.has("space") && relay.has("adminToken")).toBe(true);
    expect(t.relay.relayConfig()).toBeUndefined();
  });

  it("an unreachable relay is named once, with the forwarder's text", async () => {
    const t = setup();
    const text = "Relais injoignable : Connexion refusée : le serveur ne répond pas à cette adresse (Couldn't connect to server)";
    t.core.script.push(() => ({ status: 0, fail: text }));
    await expect(t.relay.enableRelay("https://relay.example")).rejects.toThrow(new Error(text));
    expect(t.doc.getMap("relay").has("url")).toBe(false);
    t.core.script.push(() => ({ status: 0, fail: "Chemin refusé" }));
    await expect(t.relay.enableRelay("https://relay.example")).rejects.toThrow("Relais injoignable à cette adresse (Chemin refusé)");
  });
});

describe("invitations", () => {
  it("builds the link with the secret in the fragment only", () => {
    expect(inviteUrl("https://r.example//", "S p", "id1", "k+/=")).toBe("https://r.example/#s=S+p&p=id1&k=k%2B%2F%3D");
  });

  it("creates one invitation per person and renews it with a new secret", async () => {
    const t = await enabled();
    expect(t.relay.hasInvite("a")).toBe(false);
    const link = t.relay.inviteLink("a")!;
    expect(t.relay.hasInvite("a")).toBe(true);
    expect(t.relay.inviteLink("a")).toBe(link);
    const before = t.doc.getMap("invites").get("a") as { secret: string; createdAt: number };
    t.tick(5000);
    const renewed = t.relay.renewInvite("a")!;
    const after = t.doc.getMap("invites").get("a") as { secret: string; createdAt: number };
    expect(parseInviteLink(renewed).secret).not.toBe(parseInviteLink(link).secret);
    expect(after.createdAt).toBe(before.createdAt + 5000);
    expect(parseInviteLink(renewed)).toMatchObject({ url: "http://127.0.0.1:9", person: "a", secret: after.secret });
  });
});

describe("runRelaySync", () => {
  beforeEach(() => {
    vi.useRealTimers();
  });

  it("does nothing without a configured relay", async () => {
    const t = setup();
    t.doc.getMap("invites").set("a", { secret: "x".repeat(43), createdAt: NOW });
    await t.relay.syncRelay(true);
    expect(t.core.requests).toEqual([]);
    expect(t.relay.relayState()).toEqual({ busy: false });
  });

  it("publishes everything first, then only what changed", async () => {
    const t = await enabled();
    const pa = await phone(t, "a");
    const pb = await phone(t, "b");
    await t.relay.syncRelay();
    expect(t.calls("PUT").length).toBe(4);
    expect(pa.feed().person).toMatchObject({ id: "a", firstName: "P-a" });
    expect(pb.feed().person.id).toBe("b");
    // Nothing changed but the time: nothing sent.
    t.core.requests.length = 0;
    t.tick(60_000);
    await t.relay.syncRelay();
    expect(t.calls("PUT")).toEqual([]);
    // One person's change republishes that person only.
    t.doc.getMap("people").set("b", person("b", { firstName: "Bruno" }));
    await t.relay.syncRelay();
    expect(t.calls("PUT").map((r) => r.path)).toEqual([expect.stringMatching(/\/people\/b$/)]);
    expect(pb.feed().person.firstName).toBe("Bruno");
    // Forced: everything again.
    t.core.requests.length = 0;
    await t.relay.syncRelay(true);
    expect(t.calls("PUT").length).toBe(4);
    // A renewed link republishes under the new keys; the old token reads nothing.
    t.core.requests.length = 0;
    t.relay.renewInvite("a");
    await t.relay.syncRelay();
    expect(t.calls("PUT").length).toBe(2);
    const space = pa.link.space;
    expect(t.core.handle({ method: "GET", path: `/v1/${space}/people/a`, token: pa.keys.token }).status).toBe(401);
    expect((await phone(t, "a")).feed().person.id).toBe("a");
  });

  it("withdraws inactive, barred and deleted people; a refused withdrawal is tried again, one answered 404 is done", async () => {
    const t = await enabled();
    for (const id of ["a", "b", "c"]) t.relay.inviteLink(id);
    t.doc.getMap("invites").set("gone", { secret: "x".repeat(43), createdAt: NOW });
    await t.relay.syncRelay();
    expect(t.calls("DELETE").map((r) => r.path.split("/").pop())).toEqual(["gone"]);
    t.core.requests.length = 0;
    t.doc.getMap("people").set("a", person("a", { active: false }));
    t.doc.getMap("people").set("b", person("b", { appAccess: false }));
    t.core.script.push((call) => (call.method === "DELETE" && call.path.endsWith("/people/b") ? { status: 500, json: { error: "Refus" } } : undefined));
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBe("Publication pour P-b Nom refusée par le relais : Refus");
    const invites = t.doc.getMap("invites");
    expect(invites.has("a")).toBe(false);
    expect(invites.has("b")).toBe(true);
    // Nothing left at the relay: the withdrawal is done.
    t.core.script.push((call) => (call.method === "DELETE" && call.path.endsWith("/people/b") ? { status: 404, json: { error: "Rien pour ce lien" } } : undefined));
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBeUndefined();
    expect([...invites.keys()]).toEqual(["c"]);
    expect(t.calls("DELETE").map((r) => r.path.split("/").pop())).toEqual(["a", "b", "b"]);
    await t.relay.syncRelay();
    expect(t.calls("DELETE").length).toBe(3);
  });

  it("one person's refused publication never stops the others; that person alone is tried again at the next run", async () => {
    const t = await enabled({ people: ["a", "b", "c", "d", "e"].map((id) => person(id)) });
    for (const id of ["a", "b", "c", "d", "e"]) t.relay.inviteLink(id);
    const refuseB = { on: true };
    t.core.script.push((call) => (refuseB.on && call.method === "PUT" && call.path.endsWith("/people/b") ? { status: 500, json: { error: "panne du relais" }, keep: true } : undefined));
    t.tick(1000);
    await t.relay.syncRelay();
    const sent = () => t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""));
    expect(sent()).toEqual(["a", "a/notify", "b", "c", "c/notify", "d", "d/notify", "e", "e/notify"]);
    expect(t.relay.relayState()).toEqual({ busy: false, error: "Publication pour P-b Nom refusée par le relais : panne du relais", lastSync: NOW });
    // Still refused: tried once per run, the others unchanged are not sent again.
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(sent()).toEqual(["b"]);
    // A feed that the relay never answers in time, then the feed taken and its notices refused.
    refuseB.on = false;
    t.core.requests.length = 0;
    t.core.script.push((call) => (call.method === "PUT" && call.path.endsWith("/people/b") ? { status: 0, fail: "Pas de réponse du relais : délai dépassé" } : undefined));
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBe("Publication pour P-b Nom impossible : Pas de réponse du relais : délai dépassé");
    t.core.requests.length = 0;
    t.core.script.push((call) => (call.method === "PUT" && call.path.endsWith("/people/b/notify") ? { status: 503, json: null } : undefined));
    await t.relay.syncRelay();
    expect(sent()).toEqual(["b", "b/notify"]);
    expect(t.relay.relayState().error).toBe("Publication pour P-b Nom refusée par le relais : Relais : erreur 503");
    t.core.requests.length = 0;
    t.tick(1000);
    await t.relay.syncRelay();
    expect(sent()).toEqual(["b/notify"]);
    expect(t.relay.relayState()).toEqual({ busy: false, lastSync: NOW + 2000 });
  });

  it("several refused people are all named in one line; a relay out of reach ends the publication at once", async () => {
    const t = await enabled({ people: ["a", "b", "c"].map((id) => person(id)) });
    for (const id of ["a", "b", "c"]) t.relay.inviteLink(id);
    t.core.script.push((call) => (call.method === "PUT" && !call.path.endsWith("/notify") && !call.path.endsWith("/people/b") ? { status: 500, json: { error: "Non" }, keep: true } : undefined));
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBe("Publication pour P-a Nom refusée par le relais : Non (et 1 autre)");
    expect(t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""))).toEqual(["a", "b", "b/notify", "c"]);
    t.core.script.length = 0;
    t.core.requests.length = 0;
    t.core.script.push((call) => (call.method === "PUT" ? { status: 0, fail: "Relais injoignable : connexion refusée", keep: true } : undefined));
    await t.relay.syncRelay();
    expect(t.calls("PUT").length).toBe(1);
    expect(t.relay.relayState().error).toBe("Relais injoignable : connexion refusée");
  });

  it("a person refused before the inbox is not tried again in the same run when the inbox changes the feeds", async () => {
    const t = await enabled({ people: ["a", "b"].map((id) => person(id)) });
    const p = await phone(t, "a");
    t.relay.inviteLink("b");
    t.core.requests.length = 0;
    t.core.script.push((call) => (call.method === "PUT" && call.path.endsWith("/people/b") ? { status: 500, json: { error: "Non" }, keep: true } : undefined));
    p.post(away("m1"));
    await t.relay.syncRelay();
    expect(t.doc.getMap("requests").has("m1")).toBe(true);
    expect(t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""))).toEqual(["b", "a", "a/notify"]);
    expect(p.feed().requests.map((r) => r.id)).toEqual(["m1"]);
    expect(t.relay.relayState().error).toBe("Publication pour P-b Nom refusée par le relais : Non");
  });

  // How the forwarder hands back an inbox that it cannot read.
  const unreadable: [string, () => RelayAnswerScript, string][] = [
    ["not a list", () => ({ status: 200, json: { items: [] } }), "la réponse du relais n’est pas une liste"],
    ["no JSON", () => ({ status: 200, raw: "<html></html>" }), "la réponse du relais n’est pas une liste"],
    ["an error status", () => ({ status: 500, json: { error: "Relais en panne" } }), "Relais en panne"],
    ["too large", () => ({ status: 0, fail: "Réponse trop volumineuse : plus de 16 Mio, la limite acceptée" }), "Réponse trop volumineuse : plus de 16 Mio, la limite acceptée"],
    ["out of reach", () => ({ status: 0, fail: "Relais injoignable : timeout" }), "Relais injoignable : timeout"],
  ];

  it.each(unreadable)("an inbox that cannot be read (%s) leaves the feeds published and says why", async (_name, answer, cause) => {
    const t = await enabled();
    const p = await phone(t, "a");
    t.core.script.push((call) => (call.path.endsWith("/inbox") ? answer() : undefined));
    t.doc.getMap("people").set("a", person("a", { firstName: "Anne" }));
    t.tick(1000);
    await t.relay.syncRelay();
    expect(t.relay.relayState()).toMatchObject({ busy: false, error: `Boîte de réception non relevée : ${cause}`, lastSync: NOW });
    expect(p.feed().person.firstName).toBe("Anne");
    // Read again, the error goes.
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBeUndefined();
    expect(t.relay.relayState().lastSync).toBe(NOW + 1000);
  });
});

describe("notice items", () => {
  it("keep their id across runs, never show the notice's own id, and change with a renewed link", async () => {
    const t = await enabled();
    const pa = await phone(t, "a");
    t.doc.getMap("programs").set("2026-03-09", { weekOf: "2026-03-09", updatedAt: 1 });
    t.doc.getMap("assignments").set("2026-03-09|mw.chairman", { personId: "a", at: NOW + 1000, by: "" });
    t.tick(2000);
    await t.relay.syncRelay();
    const items = () => t.core.space(pa.link.space)!.people.get("a")!.items as { id: string; at: number }[];
    const first = items().map((i) => i.id);
    expect(first.length).toBe(3);
    for (const id of first) expect(id).toMatch(/^[0-9a-f]{32}$/);
    expect(first[0]).toBe((await sha256Hex(`${pa.keys.token}:new-2026-03-09-mw.chairman-${NOW + 1000}`)).slice(0, 32));
    await t.relay.syncRelay(true);
    expect(items().map((i) => i.id)).toEqual(first);
    t.relay.renewInvite("a");
    await t.relay.syncRelay();
    const renewed = items().map((i) => i.id);
    // The part predates the new link: its reminders only, under new ids.
    expect(renewed.length).toBe(2);
    expect(renewed.some((id) => first.includes(id))).toBe(false);
  });
});

describe("inbox", () => {
  it("records an absence at once without approval, from the program's own fields and the message's named keys only", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    await t.relay.syncRelay();
    p.post(away("m1", { note: "vacances", status: "declined", decidedAt: 1, receivedAt: 2, sender: "b", extra: 7 }));
    t.tick(10_000);
    await t.relay.syncRelay();
    const stored = t.doc.getMap("requests").get("m1") as AwayRequest;
    expect(stored).toEqual({
      kind: "away",
      id: "m1",
      from: "2026-03-10",
      to: "2026-03-12",
      note: "vacances",
      sentAt: NOW - 1000,
      for: ["a"],
      sender: "a",
      status: "applied",
      receivedAt: NOW + 10_000,
    });
    expect((t.doc.getMap("people").get("a") as { away: unknown[] }).away).toEqual([
      { from: "2026-03-10", to: "2026-03-12", note: "vacances (app)" },
    ]);
    expect(t.core.space(p.link.space)!.inbox).toEqual([]);
    // The next run publishes the feed with the request and its notice.
    expect(p.feed().requests).toEqual([
      { id: "m1", status: "applied", from: "2026-03-10", to: "2026-03-12", note: "vacances", for: ["a"], sentAt: NOW - 1000 },
    ]);
  });

  it("waits for a decision with approval on, then applies or declines", async () => {
    const t = await enabled({ approval: true });
    const p = await phone(t, "a");
    p.post(away("m1"));
    p.post(away("m2", { from: "2026-04-01", to: "2026-04-02" }));
    await t.relay.syncRelay();
    const requests = t.doc.getMap("requests");
    expect((requests.get("m1") as AwayRequest).status).toBe("pending");
    expect((t.doc.getMap("people").get("a") as { away?: unknown }).away).toBeUndefined();
    t.tick(1000);
    t.relay.decideAwayRequest("m1", true);
    t.relay.decideAwayRequest("m2", false);
    t.relay.decideAwayRequest("missing", true);
    expect(requests.get("m1")).toMatchObject({ status: "applied", decidedAt: NOW + 1000 });
    expect(requests.get("m2")).toMatchObject({ status: "declined", decidedAt: NOW + 1000 });
    expect(requests.has("missing")).toBe(false);
    expect((t.doc.getMap("people").get("a") as { away: unknown[] }).away).toEqual([
      { from: "2026-03-10", to: "2026-03-12", note: "déclarée dans l’app" },
    ]);
  });

  it("acknowledges and records nothing for a replay, a tampered box, another label or person, or no invitation", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    const pb = await phone(t, "b");
    p.post(away("m1"), { id: "item-1" });
    await t.relay.syncRelay();
    const space = p.link.space;
    const msg = p.post(away("m1"), { id: "item-2" }); // the same message again
    const tampered = { ...msg, ct: msg.ct.slice(0, -2) + (msg.ct.endsWith("AA") ? "BA" : "AA") };
    t.core.space(space)!.inbox.push({ id: "item-3", person: "a", msg: tampered });
    p.post(away("m3"), { label: boxLabel(space, "a") });
    p.post(away("m4"), { label: inboxLabel(space, "b") });
    pb.post(away("m5", { for: ["b"] }), { key: p.keys.key });
    t.core.space(space)!.inbox.push({ id: "item-7", person: "c", msg: phoneSeal(p.keys.key, away("m6", { for: ["c"] }), inboxLabel(space, "c")) });
    t.core.space(space)!.inbox.push({ id: "m1", person: "a", msg: phoneSeal(p.keys.key, away("m7"), inboxLabel(space, "a")) });
    const people = JSON.stringify(t.doc.getMap("people").toJSON());
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect([...t.doc.getMap("requests").keys()]).toEqual(["m1"]);
    expect(JSON.stringify(t.doc.getMap("people").toJSON())).toBe(people);
    expect(t.core.space(space)!.inbox).toEqual([]);
    expect(t.calls("DELETE").length).toBe(7);
    expect(t.relay.relayState().error).toBeUndefined();
  });

  it("changes the language from a preferences message and records no request", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    p.post({ kind: "prefs", id: "p1", lang: "de", sentAt: 1 });
    p.post({ kind: "prefs", id: "p2", lang: "xx", sentAt: 1 });
    t.tick(5);
    await t.relay.syncRelay();
    expect(t.doc.getMap("people").get("a")).toMatchObject({ language: "de", updatedAt: NOW + 5 });
    expect(t.doc.getMap("requests").size).toBe(0);
    expect(p.feed().lang).toBe("de");
  });

  it.each([
    ["a null note", { note: null }],
    ["a null meetings", { meetings: null }],
    ["dates in the wrong order", { from: "2026-03-12", to: "2026-03-10" }],
    ["a long id", { id: "x".repeat(65) }],
    ["a long note", { note: "x".repeat(201) }],
    ["an empty list", { for: [] }],
    ["thirteen targets", { for: Array(13).fill("a") }],
    ["a number target", { for: [1] }],
    ["no sentAt", { sentAt: undefined }],
    ["an unknown scope", { meetings: "duties" }],
  ])("ignores an absence with %s", async (_name, change) => {
    const t = await enabled();
    (await phone(t, "a")).post(away("bad", change));
    await t.relay.syncRelay();
    expect(t.doc.getMap("requests").size).toBe(0);
    expect(t.relay.relayState().error).toBeUndefined();
  });

  it("a refused acknowledgement does not stop the run, is told, and the item comes back without a second record", async () => {
    const t = await enabled();
    (await phone(t, "a")).post(away("m1"));
    t.core.script.push((call) => (call.method === "DELETE" && call.path.includes("/inbox/") ? { status: 403, json: { error: "Accès refusé" } } : undefined));
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBe(
      "Boîte de réception relevée, mais 1 accusé de réception refusé par le relais (Accès refusé) : ce message reste au relais pour le prochain échange",
    );
    expect(t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""))).toEqual(["a", "a/notify"]);
    expect(t.doc.getMap("requests").size).toBe(1);
    const first = JSON.stringify(t.doc.getMap("requests").toJSON());
    t.tick(1000);
    await t.relay.syncRelay();
    expect(JSON.stringify(t.doc.getMap("requests").toJSON())).toBe(first);
    expect((t.doc.getMap("people").get("a") as { away: unknown[] }).away.length).toBe(1);
    expect(t.core.space(parseInviteLink(t.relay.inviteLink("a")!).space)!.inbox).toEqual([]);
    expect(t.relay.relayState().error).toBeUndefined();
    expect(t.relay.relayState().lastSync).toBe(NOW + 1000);
  });

  it("an acknowledgement without answer leaves its item for the next run; the others are acknowledged and it is told", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    p.post(away("m1"), { id: "first" });
    p.post(away("m2", { from: "2026-04-01", to: "2026-04-02" }), { id: "second" });
    p.post(away("m3", { from: "2026-05-01", to: "2026-05-02" }), { id: "third" });
    t.core.script.push((call) => (call.method === "DELETE" && call.path.endsWith("/first") ? { status: 0, fail: "Relais injoignable : timeout" } : undefined));
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBe(
      "Boîte de réception relevée, mais 1 accusé de réception sans réponse (Relais injoignable : timeout) : ce message sera repris au prochain échange s’il est encore au relais",
    );
    expect(t.calls("DELETE").length).toBe(3);
    expect([...t.doc.getMap("requests").keys()].sort()).toEqual(["m1", "m2", "m3"]);
    const space = p.link.space;
    expect(t.core.space(space)!.inbox.map((item) => (item as { id: string }).id)).toEqual(["first"]);
    expect(t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""))).toEqual(["a", "a/notify"]);
    await t.relay.syncRelay();
    expect(t.core.space(space)!.inbox).toEqual([]);
    expect(t.relay.relayState().error).toBeUndefined();
  });
});

describe("nothing acknowledged before it is on disk", () => {
  it("records every item, waits for the save, then acknowledges; a failed save acknowledges nothing and says so", async () => {
    let failure: string | undefined;
    const atSave: { requests: string[]; acks: number }[] = [];
    const t = await enabled({
      saved: async () => {
        atSave.push({ requests: [...t.doc.getMap("requests").keys()].sort(), acks: t.calls("DELETE").filter((r) => r.path.includes("/inbox/")).length });
        if (failure) throw new Error(failure);
      },
    });
    const p = await phone(t, "a");
    p.post(away("m1"), { id: "one" });
    p.post(away("m2", { from: "2026-04-01", to: "2026-04-02" }), { id: "two" });
    failure = "Enregistrement impossible : Disque plein";
    atSave.length = 0;
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(atSave).toEqual([{ requests: ["m1", "m2"], acks: 0 }]);
    expect(t.calls("DELETE")).toEqual([]);
    expect(t.core.space(p.link.space)!.inbox.length).toBe(2);
    expect(t.relay.relayState().error).toBe(
      "Boîte de réception relevée, mais l’enregistrement a échoué (Enregistrement impossible : Disque plein) : aucun accusé de réception envoyé, les messages restent au relais pour le prochain échange",
    );
    // Saving works again: the items come back, are not recorded twice, and leave once saved.
    failure = undefined;
    atSave.length = 0;
    t.core.requests.length = 0;
    const records = JSON.stringify(t.doc.getMap("requests").toJSON());
    await t.relay.syncRelay();
    expect(atSave).toEqual([{ requests: ["m1", "m2"], acks: 0 }]);
    expect(t.calls("DELETE").length).toBe(2);
    expect(JSON.stringify(t.doc.getMap("requests").toJSON())).toBe(records);
    expect(t.core.space(p.link.space)!.inbox).toEqual([]);
    expect(t.relay.relayState().error).toBeUndefined();
  });
});

describe("what one phone may add to the document", () => {
  it.each([
    ["an extra key within the bound is left out", { name: "x".repeat(3000) }, true],
    ["a 700,000-character extra key is refused and counted", { name: "x".repeat(700_000) }, false],
    ["an extra key of 4,200 bytes, over the plaintext bound, is refused and counted", { extra: "é".repeat(2100) }, false],
  ])("%s", async (_name, extra, recorded) => {
    const t = await enabled();
    (await phone(t, "a")).post(away("m1", extra));
    await t.relay.syncRelay();
    const stored = t.doc.getMap("requests").get("m1");
    if (recorded) {
      expect(Object.keys(stored as object).sort()).toEqual(["for", "from", "id", "kind", "receivedAt", "sender", "sentAt", "status", "to"]);
      expect(t.relay.relayState().ignored).toBeUndefined();
    } else {
      expect(stored).toBeUndefined();
      expect(t.relay.relayState().ignored).toBe(1);
    }
    expect(JSON.stringify(t.doc.getMap("requests").toJSON()).length).toBeLessThan(1000);
    expect(t.relay.relayState().error).toBeUndefined();
  });
});

describe("a run bounded in time, not in number", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("records the request behind thousands of junk items at once, and acknowledges what its time allows, the rest at the next runs", async () => {
    const t = await enabled({ inboxBudgetMs: 1000 });
    const p = await phone(t, "b");
    const space = p.link.space;
    for (let i = 0; i < 3000; i++) t.core.space(space)!.inbox.push({ id: `junk-${i}`, person: "nobody", msg: null });
    p.post(away("valid", { for: ["b"] }), { id: "item-valid" });
    // The clock moves only with acknowledgements: 10 ms each.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    t.core.script.push((call) => {
      if (call.method === "DELETE" && call.path.includes("/inbox/")) clock += 10;
      return undefined;
    });
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.doc.getMap("requests").get("valid")).toMatchObject({ status: "applied", sender: "b" });
    const acks = t.calls("DELETE").length;
    // Within its time: half of it for the acknowledgements at least, with the two in flight.
    expect(acks).toBeGreaterThanOrEqual(50);
    expect(acks).toBeLessThanOrEqual(102);
    const left = 3001 - acks;
    expect(t.core.space(space)!.inbox.length).toBe(left);
    // All were read and recorded: only their acknowledgements wait, and that is no failure.
    expect(t.relay.relayState().error).toBeUndefined();
    expect(t.relay.relayState().recorded).toBe(left);
    // Each run takes its share; the request is recorded once.
    for (let run = 0; run < 40 && t.core.space(space)!.inbox.length > 0; run++) await t.relay.syncRelay();
    expect(t.core.space(space)!.inbox).toEqual([]);
    expect(t.relay.relayState().error).toBeUndefined();
    expect(t.doc.getMap("requests").size).toBe(1);
  });
});

describe("what a run tells of the items it leaves", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("items it had no time to read are not read; those read but not acknowledged are told apart", async () => {
    const t = await enabled({ inboxBudgetMs: 1000 });
    const p = await phone(t, "b");
    const space = p.link.space;
    for (let i = 0; i < 600; i++) t.core.space(space)!.inbox.push({ id: `junk-${i}`, person: "nobody", msg: null });
    // Reading moves the clock 2 ms an item, each acknowledgement 10 ms: half
    // the budget reads 251 items, the acknowledgements' time takes about 100.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 1));
    t.core.script.push((call) => {
      if (call.method === "DELETE" && call.path.includes("/inbox/")) clock += 10;
      return undefined;
    });
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    const acks = t.calls("DELETE").length;
    const state = t.relay.relayState();
    const unread = /mais (\d+) messages non traités faute de temps : ces messages restent au relais pour le prochain échange$/.exec(state.error ?? "");
    expect(unread).not.toBeNull();
    const read = 600 - Number(unread![1]);
    expect(read).toBeGreaterThan(acks);
    expect(state.recorded).toBe(read - acks);
    expect(t.core.space(space)!.inbox.length).toBe(600 - acks);
  });

  it("an acknowledgement answered 404 (another computer took the item) is done: no refusal, the run succeeds", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    p.post(away("m1"), { id: "taken" });
    p.post(away("m2", { from: "2026-04-01", to: "2026-04-02" }), { id: "mine" });
    t.core.script.push((call) =>
      call.method === "DELETE" && call.path.endsWith("/taken") ? { status: 404, json: { error: "Rien à supprimer" } } : undefined,
    );
    t.core.requests.length = 0;
    t.tick(5000);
    await t.relay.syncRelay();
    expect(t.calls("DELETE").length).toBe(2);
    expect([...t.doc.getMap("requests").keys()].sort()).toEqual(["m1", "m2"]);
    const state = t.relay.relayState();
    expect(state.error).toBeUndefined();
    expect(state.recorded).toBeUndefined();
    expect(state.lastSync).toBe(NOW + 5000);
  });

  it("a save still under way past its bound: nothing acknowledged, the wait told, the run ends; the next run acknowledges once it is done", async () => {
    let pending = true;
    const t = await enabled({
      saved: async () => {
        if (pending) throw new SavePending("le dossier des données ne répond pas depuis 20 s");
      },
    });
    const p = await phone(t, "a");
    p.post(away("m1"), { id: "one" });
    p.post(away("m2", { from: "2026-04-01", to: "2026-04-02" }), { id: "two" });
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.calls("DELETE")).toEqual([]);
    expect(t.core.space(p.link.space)!.inbox.length).toBe(2);
    expect(t.relay.relayState()).toMatchObject({
      busy: false,
      error: "Enregistrement en attente : le dossier des données ne répond pas depuis 20 s ; les demandes seront confirmées au prochain échange",
    });
    const records = JSON.stringify(t.doc.getMap("requests").toJSON());
    expect([...t.doc.getMap("requests").keys()].sort()).toEqual(["m1", "m2"]);
    // The disk answers again: the next run acknowledges, recording nothing twice.
    pending = false;
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.calls("DELETE").length).toBe(2);
    expect(JSON.stringify(t.doc.getMap("requests").toJSON())).toBe(records);
    expect(t.core.space(p.link.space)!.inbox).toEqual([]);
    expect(t.relay.relayState().error).toBeUndefined();
  });
});

describe("items handled in one run", () => {
  it("tells every id met before from a new one, across growth and ids whose hashes meet", () => {
    // Enough ids that some of their 32-bit hashes are the same.
    const ids = Array.from({ length: 200_000 }, (_, i) => `id-${i}`);
    const list = [...ids, ...ids.slice(0, 1000)];
    const handled = new HandledItems((place) => list[place]);
    list.forEach((id, place) => expect(handled.add(id, place)).toBe(place < ids.length));
    expect(handled.size).toBe(ids.length);
    expect(handled.places).toEqual(ids.map((_, i) => i));
  });

  it("an id listed twice in one answer is handled, counted and acknowledged once", async () => {
    const t = await enabled();
    const p = await phone(t, "b");
    const space = p.link.space;
    p.post(away("twice", { for: ["b"] }), { id: "item-twice" });
    const inbox = t.core.space(space)!.inbox;
    inbox.push({ id: "junk", person: "b", msg: null }, inbox[0], { id: "junk", person: "b", msg: null });
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.doc.getMap("requests").get("twice")).toMatchObject({ status: "applied", sender: "b" });
    expect(t.calls("DELETE").map((c) => c.path.split("/").pop())).toEqual(["item-twice", "junk"]);
    expect(t.relay.relayState().error).toBeUndefined();
    expect(t.relay.relayState().ignored).toBe(1);
  });
});

describe("every inbox item on its own", () => {
  // Items as a relay that stores the phones' messages as given may hand
  // them out; `skipped` when the item has no id to acknowledge it by,
  // `counted` when it is shown as unreadable.
  const bad: [string, (box: SealedBox) => unknown, boolean, boolean][] = [
    ["a lone surrogate in the id", (box) => ({ id: "\ud800", person: "a", msg: box }), true, true],
    ["a lone low surrogate in the id", (box) => ({ id: "x\udc00", person: "a", msg: box }), true, true],
    ["a lone surrogate in msg", () => ({ id: "x2", person: "a", msg: { v: 1, iv: "\ud800", ct: "x\udc00" } }), false, true],
    ["a lone surrogate as msg", () => ({ id: "x3", person: "a", msg: "\ud800" }), false, true],
    ["a lone surrogate as the person", (box) => ({ id: "x4", person: "\udc00", msg: box }), false, false],
    ["only an id, as the forwarder hands an item over its bounds", () => ({ id: "x5" }), false, true],
    ["the empty id", (box) => ({ id: "", person: "a", msg: box }), true, true],
    ["a number id", (box) => ({ id: 7, person: "a", msg: box }), true, true],
    ["a null id", (box) => ({ id: null, person: "a", msg: box }), true, true],
    ["no id", (box) => ({ person: "a", msg: box }), true, true],
    ["an object id", (box) => ({ id: { x: 1 }, person: "a", msg: box }), true, true],
    ["a text in place of an item", () => "item", true, true],
    ["null in place of an item", () => null, true, true],
  ];

  async function withItems(make: (box: SealedBox) => unknown[]) {
    const t = await enabled();
    const p = await phone(t, "a");
    const space = p.link.space;
    // A box that opens: the bad items carry a message of their own.
    const box = phoneSeal(p.keys.key, away("m2", { from: "2026-04-01", to: "2026-04-02" }), inboxLabel(space, "a")) as SealedBox;
    for (const item of make(box)) t.core.space(space)!.inbox.push(item);
    p.post(away("ok"), { id: "item-ok" });
    t.core.requests.length = 0;
    t.tick(60_000);
    await t.relay.syncRelay();
    // The relay replaces its list at each acknowledgement.
    return { t, space, inbox: () => t.core.space(space)!.inbox };
  }

  it.each(bad)("handles the valid item beside %s, publishes, and counts it unless it is only another person's", async (_name, make, skipped, counts) => {
    const { t, space } = await withItems((box) => [make(box)]);
    const state = t.relay.relayState();
    expect(state.error).toBeUndefined();
    expect(state.lastSync).toBe(NOW + 60_000);
    expect(t.doc.getMap("requests").get("ok")).toMatchObject({ status: "applied", sender: "a" });
    expect(t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""))).toEqual(["a", "a/notify"]);
    expect(state.ignored ?? 0).toBe(counts ? 1 : 0);
    // Acknowledged: the valid item, and the bad one when it has an id.
    const acks = t.calls("DELETE").map((r) => r.path);
    expect(acks.length).toBe(skipped ? 1 : 2);
    expect(acks).toContain(`/v1/${space}/inbox/item-ok`);
  });

  it("skips and counts every item without an id at each run, and handles the rest once", async () => {
    const { t, inbox } = await withItems((box) => bad.map(([, make]) => make(box)));
    const skipped = bad.filter(([, , s]) => s).length;
    expect(t.relay.relayState().ignored).toBe(bad.filter(([, , , c]) => c).length);
    expect(t.relay.relayState().error).toBeUndefined();
    // The items whose id no acknowledgement can name were not opened.
    expect([...t.doc.getMap("requests").keys()]).toEqual(["ok"]);
    const records = JSON.stringify(t.doc.getMap("requests").toJSON());
    // Left at the relay: the items without a usable id.
    expect(inbox().length).toBe(skipped);
    t.tick(1000);
    t.doc.getMap("people").set("a", person("a", { firstName: "Anne" }));
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.relay.relayState().ignored).toBe(skipped);
    expect(JSON.stringify(t.doc.getMap("requests").toJSON())).toBe(records);
    expect(t.calls("PUT").map((r) => r.path.replace(/^.*people\//, ""))).toEqual(["a"]);
    // Once the relay no longer holds them, nothing is counted.
    inbox().length = 0;
    await t.relay.syncRelay();
    expect(t.relay.relayState().ignored).toBeUndefined();
  });
});

describe("an inbox that one phone made hard to read", () => {
  // Beside each, a valid request from another phone.
  const nested = (depth: number): unknown => {
    let v: unknown = [];
    for (let i = 1; i < depth; i++) v = [v];
    return v;
  };
  const cases: [string, (t: Awaited<ReturnType<typeof enabled>>, space: string, seal: (m: unknown) => SealedBox) => void][] = [
    ["an item nested 600 levels", (t, space) => t.core.space(space)!.inbox.push({ id: "deep", person: "a", msg: { v: 1, iv: nested(600), ct: "x" } })],
    [
      "an inbox of 17 MB",
      (t, space) => {
        // Boxes of 100 KB that do not open, as a phone may send.
        const ct = "x".repeat(100_000);
        for (let i = 0; i < 170; i++) t.core.space(space)!.inbox.push({ id: `big-${i}`, person: "a", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct } });
      },
    ],
    ["a lone-surrogate id", (t, space, seal) => t.core.space(space)!.inbox.push({ id: "\ud800", person: "a", msg: seal(away("odd")) })],
  ];

  // A generous bound: 170 boxes are decoded and refused one by one.
  it.each(cases)("records the valid request within three runs beside %s, and publishes at every run", { timeout: 60_000 }, async (_name, fill) => {
    const t = await enabled();
    const pa = await phone(t, "a");
    const pb = await phone(t, "b");
    const space = pa.link.space;
    fill(t, space, (m) => phoneSeal(pa.keys.key, m, inboxLabel(space, "a")) as SealedBox);
    pb.post(away("valid", { for: ["b"] }), { id: "item-valid" });
    const runs: boolean[] = [];
    for (let run = 1; run <= 3; run++) {
      t.doc.getMap("people").set("a", person("a", { firstName: `Anne ${run}` }));
      t.tick(1000);
      await t.relay.syncRelay();
      expect(pa.feed().person.firstName).toBe(`Anne ${run}`);
      runs.push(t.doc.getMap("requests").has("valid"));
    }
    expect(runs[2]).toBe(true);
    expect(t.doc.getMap("requests").get("valid")).toMatchObject({ status: "applied", sender: "b" });
    expect(t.relay.relayState().error).toBeUndefined();
    // Nothing is acknowledged under an id the relay does not hold.
    const inbox = t.core.space(space)!.inbox;
    const acked = t.calls("DELETE").map((r) => decodeURIComponent(r.path.split("/").pop()!));
    expect(acked.every((id) => id !== "\ufffd")).toBe(true);
    expect(inbox.map((item) => (item as { id: string }).id)).toEqual(_name === "a lone-surrogate id" ? ["\ud800"] : []);
    expect(t.relay.relayState().ignored).toBe(inbox.length || undefined);
  });
});

describe("an inbox that holds neither the publication nor the page", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("publishes before reading the inbox, and again after it when the inbox changed a feed", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    t.doc.getMap("people").set("a", person("a", { firstName: "Anne" }));
    p.post(away("m1"));
    t.core.requests.length = 0;
    t.tick(1000);
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBeUndefined();
    const calls = t.core.requests.map((r) => `${r.method} ${r.path.replace(/^\/v1\/[^/]+\//, "")}`);
    const read = calls.indexOf("GET inbox");
    const ack = calls.findIndex((c) => c.startsWith("DELETE inbox/"));
    expect(calls.indexOf("PUT people/a")).toBeLessThan(read);
    expect(read).toBeLessThan(ack);
    expect(calls.lastIndexOf("PUT people/a")).toBeGreaterThan(ack);
    expect(p.feed().person.firstName).toBe("Anne");
    expect(p.feed().requests).toEqual([expect.objectContaining({ id: "m1", status: "applied" })]);
  });

  it("reads each item from its own text; a text that does not read is counted like an item without id", async () => {
    const t = setup();
    const inner = memoryTransport(t.core);
    const relay = createRelay({
      doc: t.doc,
      transport: async (method, path, token, body) => {
        const answer = await inner(method, path, token, body);
        return method === "GET" && path.endsWith("/inbox") ? { ...answer, items: ["{", "[1,2]", ...(answer.items ?? [])] } : answer;
      },
      now: () => NOW,
    });
    await relay.enableRelay("http://127.0.0.1:9");
    const link = parseInviteLink(relay.inviteLink("a")!);
    await relay.syncRelay();
    const keys = phoneKeys(link.secret);
    t.core.handle({
      method: "POST",
      path: `/v1/${link.space}/people/a/inbox`,
      token: keys.token,
      body: { msg: phoneSeal(keys.key, away("m1"), inboxLabel(link.space, "a")) },
    });
    await relay.syncRelay();
    expect(relay.relayState().error).toBeUndefined();
    expect(relay.relayState().ignored).toBe(2);
    expect(t.doc.getMap("requests").get("m1")).toMatchObject({ status: "applied" });
  });

  it("gives the page its turns during a long run of items that need no wait", async () => {
    const t = await enabled();
    const space = t.relay.relayConfig()!.space;
    for (let i = 0; i < 50; i++) t.core.space(space)!.inbox.push({ id: "", person: "a", msg: null });
    // Every look at the clock finds 5 ms more gone.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 5));
    const run = t.relay.syncRelay();
    const seen: boolean[] = [];
    setTimeout(() => seen.push(t.relay.relayState().busy), 0);
    await run;
    expect(t.relay.relayState().ignored).toBe(50);
    // The page's own task came in before the run's end.
    expect(seen).toEqual([true]);
  });

  it("gives the page its turns while it goes through many feeds that need no sending", async () => {
    const ids = Array.from({ length: 50 }, (_, i) => `p${i}`);
    const t = await enabled({ people: ids.map((id) => person(id)) });
    for (const id of ids) t.relay.inviteLink(id);
    await t.relay.syncRelay();
    t.core.requests.length = 0;
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 5));
    const run = t.relay.syncRelay();
    const seen: boolean[] = [];
    setTimeout(() => seen.push(t.relay.relayState().busy), 0);
    await run;
    expect(t.calls("PUT")).toEqual([]);
    expect(seen).toEqual([true]);
  });
});

describe("ids in relay paths", () => {
  it.each([
    ["abc-_~XYZ09", "abc-_~XYZ09"],
    ["..", "%2E%2E"],
    ["a/b", "a%2Fb"],
    ["a b", "a%20b"],
    ["\r\n", "%0D%0A"],
    ["#?%&=+", "%23%3F%25%26%3D%2B"],
    ["a\0b", "a%00b"],
    ["é", "%C3%A9"],
    ["😀", "%F0%9F%98%80"],
    ["!'()*", "%21%27%28%29%2A"],
  ])("writes %j as %j", (id, piece) => {
    expect(relayPathPiece(id)).toBe(piece);
    expect(decodeURIComponent(piece)).toBe(id);
  });

  const hostile = ["..", ".", "/", "a/../../b", " ", "a b", "\r\n", "x\r\nX-Injected: 1", "#", "a#b", "?", "a?b=1", "%", "%2F", "%zz", "a\0b", "\0", "é", "日本", "😀"];

  it("acknowledges each hostile inbox id once under its own id, and the next run publishes", async () => {
    const t = await enabled();
    const p = await phone(t, "a");
    hostile.forEach((id, i) => p.post(away(`m${i}`), { id }));
    const space = p.link.space;
    t.core.requests.length = 0;
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBeUndefined();
    const acks = t.calls("DELETE").map((r) => r.path);
    for (const path of acks) expect(path).toMatch(new RegExp(`^/v1/${space}/inbox/(?:[A-Za-z0-9_~-]|%[0-9A-F]{2})+$`));
    expect(acks.map((path) => decodeURIComponent(path.split("/").pop()!))).toEqual(hostile);
    expect(t.core.space(space)!.inbox).toEqual([]);
    expect(t.doc.getMap("requests").size).toBe(hostile.length);
    t.doc.getMap("people").set("a", person("a", { firstName: "Anne" }));
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBeUndefined();
    expect(p.feed().person.firstName).toBe("Anne");
  });

  it("publishes, reads back and withdraws people under their own ids", async () => {
    const ids = ["a/b", "..", "x?y#z", "é è"];
    const t = await enabled({ people: ids.map((id) => person(id)) });
    const phones = [];
    for (const id of ids) phones.push(await phone(t, id));
    await t.relay.syncRelay();
    expect(phones.map((p) => p.feed().person.id)).toEqual(ids);
    const space = phones[0].link.space;
    expect([...t.core.space(space)!.people.keys()].sort()).toEqual([...ids].sort());
    for (const id of ids) t.doc.getMap("people").set(id, person(id, { active: false }));
    await t.relay.syncRelay();
    expect(t.relay.relayState().error).toBeUndefined();
    expect(t.core.space(space)!.people.size).toBe(0);
    expect(t.doc.getMap("invites").size).toBe(0);
  });
});

describe("a decision and a merge", () => {
  // Two computers of one congregation, one relay; `exchange` merges their documents.
  async function twoComputers(deciderId: number, otherId: number) {
    const core = createRelayCore();
    const decider = setup({ approval: true, clientID: deciderId, core });
    const other = setup({ people: [], clientID: otherId, core });
    const exchange = () => {
      const toOther = Y.encodeStateAsUpdate(decider.doc, Y.encodeStateVector(other.doc));
      const toDecider = Y.encodeStateAsUpdate(other.doc, Y.encodeStateVector(decider.doc));
      Y.applyUpdate(other.doc, toOther);
      Y.applyUpdate(decider.doc, toDecider);
    };
    await decider.relay.enableRelay("http://127.0.0.1:9");
    const p = await phone(decider, "a");
    exchange();
    // Both have published once, so that their next runs go straight to the inbox.
    await other.relay.syncRelay();
    return { core, decider, other, exchange, p };
  }

  it.each([
    [1, 2, true],
    [2, 1, true],
    [1, 2, false],
    [2, 1, false],
  ])("decided on client %i, recorded also by client %i (refused: %s): the decision survives, applied once", async (deciderId, otherId, refuse) => {
    const { core, decider, other, exchange, p } = await twoComputers(deciderId, otherId);
    p.post(away("m1"));
    core.requests.length = 0;
    // Both read the item before either acknowledges it.
    await Promise.all([decider.relay.syncRelay(), other.relay.syncRelay()]);
    const methods = core.requests.map((r) => r.method);
    expect(methods.slice(0, 2)).toEqual(["GET", "GET"]);
    expect(methods.filter((m) => m === "DELETE").length).toBe(2);
    for (const t of [decider, other]) expect(t.doc.getMap("requests").get("m1")).toMatchObject({ status: "pending" });
    decider.tick(5000);
    decider.relay.decideAwayRequest("m1", !refuse);
    exchange();
    const status = refuse ? "declined" : "applied";
    for (const t of [decider, other]) {
      expect(docSnapshotOf(t.doc).requests.m1).toMatchObject({ status, decidedAt: NOW + 5000, sender: "a" });
      const away = (t.doc.getMap("people").get("a") as { away?: unknown[] }).away ?? [];
      expect(away.length).toBe(refuse ? 0 : 1);
    }
    // The other computer publishes the decision to the phone.
    await other.relay.syncRelay();
    expect(p.feed().requests).toEqual([expect.objectContaining({ id: "m1", status })]);
  });
});

describe("allowedTargets and absences", () => {
  const people = {
    head: person("head", { familyHead: true, familyId: "f1" }),
    kid: person("kid", { familyId: "f1", active: false }),
    wife: person("wife", { familyId: "f1" }),
    other: person("other", { familyId: "f2" }),
    solo: person("solo", { familyId: "f1" }),
    nofam: person("nofam", { familyHead: true }),
  };
  const doc = new Y.Doc();
  for (const [id, p] of Object.entries(people)) doc.getMap("people").set(id, p);
  const snapshot = docSnapshotOf(doc);

  it.each([
    ["head", ["head", "kid", "wife", "kid", "other"], ["head", "kid", "wife"]],
    ["head", ["other"], []],
    ["solo", ["solo", "wife"], ["solo"]],
    ["nofam", ["nofam", "x"], ["nofam"]],
    ["ghost", ["ghost"], []],
    ["head", ["__proto__", "constructor", "wife"], ["wife"]],
  ])("%s declaring %j may name %j", (sender, ids, expected) => {
    expect(allowedTargets(snapshot, sender, ids)).toEqual(expected);
  });

  it("builds the absence and recognises the same one", () => {
    expect(awayFromRequest({ from: "2026-01-01", to: "2026-01-02", meetings: "all", note: "" })).toEqual({
      from: "2026-01-01",
      to: "2026-01-02",
      note: "déclarée dans l’app",
    });
    const a = awayFromRequest({ from: "2026-01-01", to: "2026-01-02", meetings: "weekend", note: "x" });
    expect(a).toEqual({ from: "2026-01-01", to: "2026-01-02", meetings: "weekend", note: "x (app)" });
    expect(hasSameAway({ away: [{ from: "2026-01-01", to: "2026-01-02", meetings: "weekend" }] }, a)).toBe(true);
    expect(hasSameAway({ away: [{ from: "2026-01-01", to: "2026-01-02" }] }, a)).toBe(false);
    expect(hasSameAway({ away: [{ from: "2026-01-01", to: "2026-01-02", meetings: "all" }] }, { from: "2026-01-01", to: "2026-01-02" })).toBe(true);
    expect(hasSameAway({}, a)).toBe(false);
  });
});

describe("cadence", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs at once, then every 120 s, one run at a time", async () => {
    vi.useFakeTimers();
    const t = setup();
    t.doc.getMap("relay").set("url", "http://127.0.0.1:9");
    t.doc.getMap("relay").set("space", "S".repeat(16));
    t.doc.getMap("relay").set("adminToken", "T".repeat(43));
    t.core.handle({ method: "POST", path: `/v1/${"S".repeat(16)}/register`, token: "", body: { adminHash: await sha256Hex("T".repeat(43)) } });
    t.core.requests.length = 0;
    // Every inbox read takes 1 s.
    t.core.script.push((call) => (call.path.endsWith("/inbox") ? { status: 200, json: [], delayMs: 1000, keep: true } : undefined));
    const inboxReads = () => t.core.requests.filter((r) => r.path.endsWith("/inbox")).length;
    t.relay.startRelayLoop();
    t.relay.startRelayLoop();
    // The run publishes (nothing here), then reads the inbox.
    await vi.advanceTimersByTimeAsync(0);
    expect(inboxReads()).toBe(1);
    expect(t.relay.relayState().busy).toBe(true);
    // A forced request during a run joins it.
    const joined = t.relay.syncRelay(true);
    expect(inboxReads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    await joined;
    expect(t.relay.relayState().busy).toBe(false);
    await vi.advanceTimersByTimeAsync(relayPeriodMs - 1001);
    expect(inboxReads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(inboxReads()).toBe(2);
    await vi.advanceTimersByTimeAsync(relayPeriodMs * 3);
    expect(inboxReads()).toBe(5);
  });
});
