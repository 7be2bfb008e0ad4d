// The phones' inbox in the real program against a fake relay on 127.0.0.1,
// when it is hard to read: many small values, a slow link, a long inbox. The
// relay is already set up in the document, so the first exchange runs at
// start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { Y, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { addWeeks, thisMonday } from "./lib/ui_home.mjs";
import { clickButton, savedMap } from "./lib/ui_people.mjs";
import { phoneKeys, phoneSeal, startFakeRelay } from "./lib/fake_relay.mjs";

const space = "inboxSpace000000";
const next = addWeeks(thisMonday(), 1);

function person(id, firstName) {
  return { id, firstName, lastName: "Lemoine", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1 };
}

// A document whose relay is set up and registered, with Anne and Bruno invited.
function seeded(relay) {
  const adminToken = randomBytes(32).toString("base64url");
  relay.core.handle({
    method: "POST",
    path: `/v1/${space}/register`,
    token: "",
    body: { adminHash: createHash("sha256").update(adminToken).digest("hex") },
  });
  const secrets = { anne: randomBytes(32).toString("base64url"), bruno: randomBytes(32).toString("base64url") };
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-relay-inbox-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("anne", person("anne", "Anne"));
    d.getMap("people").set("bruno", person("bruno", "Bruno"));
    d.getMap("relay").set("url", relay.url);
    d.getMap("relay").set("space", space);
    d.getMap("relay").set("adminToken", adminToken);
    for (const [id, secret] of Object.entries(secrets)) d.getMap("invites").set(id, { secret, createdAt: Date.now() - 86400000 });
  });
  return { dataDir, secrets };
}

// Bruno's phone asks for an absence next week; the item as the relay holds it.
function validRequest(secrets) {
  const { key } = phoneKeys(secrets.bruno);
  const message = { kind: "away", id: "valid", from: next, to: next, for: ["bruno"], sentAt: 1 };
  return { id: "item-valid", person: "bruno", msg: phoneSeal(key, message, `${space}/bruno/inbox`) };
}

const inbox = (relay) => relay.core.space(space).inbox;
const inboxReads = (relay) => relay.core.requests.filter((r) => r.method === "GET" && r.path === `/v1/${space}/inbox`).length;

// The document as the program last saved it.
const saved = (app, name, ok, timeout) => savedMap(app, name, ok, { timeout, interval: 200 });

// A map of the native document as it is now (a run's result, before its save).
async function nativeMap(app, name) {
  const state = await app.invoke("doc_state", {});
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(state.bytes));
  return mapJson(doc, name);
}

const syncButton = "[...document.querySelectorAll('[data-testid=relay-status] button')].find((b) => b.textContent.trim() === 'Synchroniser')";
const summary = (app) => app.exec("const e = document.querySelector('[data-testid=relay-summary]'); return e ? e.textContent : null");

async function inSettings(app) {
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
  await clickButton(app, "Réglages");
  await app.waitFor(() => app.exec(`return !!(${syncButton})`));
}

// Waits for the run in progress, if any, to end.
const idle = (app, timeout) => app.waitFor(() => app.exec(`const b = ${syncButton}; return !!b && !b.disabled`), { timeout, interval: 200 });

// The longest the page went without running its own timer, from now on.
const watchStalls = (app) =>
  app.exec(`
    window.__stall = { last: performance.now(), worst: 0 };
    setInterval(() => {
      const t = performance.now();
      window.__stall.worst = Math.max(window.__stall.worst, t - window.__stall.last);
      window.__stall.last = t;
    }, 50);
  `);

test("17 messages of 1 MiB of small values from one phone: unreadable, acknowledged, the request beside them recorded, the page never frozen", async () => {
  const relay = await startFakeRelay();
  const { dataDir, secrets } = seeded(relay);
  const app = new App({ dataDir });
  try {
    await inSettings(app);
    await idle(app, 30000);
    // Just under the bound on an item's bytes: only their number of values makes them unreadable.
    const values = JSON.parse(`[${"{},".repeat(349_000)}{}]`);
    for (let i = 0; i < 17; i++) inbox(relay).push({ id: `values-${i}`, person: "anne", msg: values });
    inbox(relay).push(validRequest(secrets));
    assert.ok(JSON.stringify(inbox(relay)[0]).length < 1024 * 1024);
    const reads = inboxReads(relay);
    await watchStalls(app);
    await app.exec(`${syncButton}.click()`);
    const requests = await saved(app, "requests", (m) => !!m.valid, 60000);
    assert.equal(requests.valid.status, "applied");
    await app.waitFor(() => inbox(relay).length === 0, { timeout: 30000 });
    await idle(app, 30000);
    assert.match(await summary(app), /dernier échange/);
    // One reading took them all.
    assert.equal(inboxReads(relay), reads + 1);
    // The page once froze reading such an inbox. A loaded machine alone
    // stalls it some seconds, so this is a bound for a freeze only; the
    // stall's target is the benchmark's (bench/relay_inbox.sh).
    const worst = await app.exec("return window.__stall.worst");
    assert.ok(worst < 10000, `the page stalled ${Math.round(worst)} ms`);
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("a 6 MiB inbox over a link of 256 KiB/s drains: the request at its end recorded within three runs", async () => {
  const relay = await startFakeRelay(undefined, { bytesPerSecond: 256 * 1024 });
  const { dataDir, secrets } = seeded(relay);
  // 96 boxes of 64 KiB that do not open, as a phone may send, then a valid one.
  const ct = "x".repeat(64 * 1024);
  for (let i = 0; i < 96; i++) inbox(relay).push({ id: `big-${i}`, person: "anne", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct } });
  inbox(relay).push(validRequest(secrets));
  const app = new App({ dataDir });
  try {
    await inSettings(app);
    let recorded = null;
    let runs = 0;
    while (!recorded && runs < 3) {
      runs++;
      // The first run starts by itself; the others on request.
      if (runs > 1) await app.exec(`${syncButton}.click()`);
      await app.waitFor(() => inboxReads(relay) >= runs, { timeout: 30000 });
      await idle(app, 90000);
      // The run is over: what it took in is in the native document, saved
      // there a moment later.
      recorded = await app.waitFor(async () => (await nativeMap(app, "requests")).valid, { timeout: 30000 }).catch(() => null);
    }
    assert.ok(recorded, `not recorded after ${runs} runs: ${inbox(relay).length} items left, "${await summary(app)}"`);
    const requests = await saved(app, "requests", (m) => !!m.valid, 30000);
    assert.equal(requests.valid.status, "applied");
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("30,000 tiny messages: the feeds are published at the start of the run, and the run ends with the rest left for later", async () => {
  const relay = await startFakeRelay();
  const { dataDir, secrets } = seeded(relay);
  for (let i = 0; i < 30_000; i++) inbox(relay).push({ id: `t${i}`, person: "nobody", msg: null });
  inbox(relay).push(validRequest(secrets));
  const app = new App({ dataDir });
  try {
    await inSettings(app);
    const published = () => relay.core.requests.filter((r) => r.method === "PUT" && /\/people\/(anne|bruno)$/.test(r.path)).length;
    await app.waitFor(() => published() === 2, { timeout: 30000 });
    const firstRead = relay.core.requests.findIndex((r) => r.method === "GET" && r.path.endsWith("/inbox"));
    const lastFeed = relay.core.requests.findLastIndex((r) => r.method === "PUT" && /\/people\/(anne|bruno)$/.test(r.path));
    // Before the inbox is even read.
    assert.ok(firstRead === -1 || lastFeed < firstRead, "a feed waited on the inbox");
    // A run takes a bounded number of items: it ends long before the whole inbox is acknowledged.
    await app.waitFor(() => inboxReads(relay) >= 1, { timeout: 30000 });
    await idle(app, 120000);
    const left = inbox(relay).length;
    assert.ok(left > 25_000, `${30_001 - left} items in one run`);
    assert.ok(left < 30_001, "nothing acknowledged");
  } finally {
    await app.stop();
    await relay.close();
  }
});
