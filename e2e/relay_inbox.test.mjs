// The phones' inbox in the real program against a fake relay on 127.0.0.1,
// when it is hard to read: many small values, a slow link, a long inbox. The
// relay is already set up in the document, so the first exchange runs at
// start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import { join } from "node:path";
import { App, alive } from "./lib/app.mjs";
import { loadDoc, mapJson } from "./lib/ydoc.mjs";
import { savedMap } from "./lib/ui_people.mjs";
import { startFakeRelay } from "./lib/fake_relay.mjs";
import { awayItem, idle, inbox, inboxReads, inSettings, seeded, summary, syncButton, validRequest } from "./lib/relay_inbox_seed.mjs";

// The document as the program last saved it.
const saved = (app, name, ok, timeout) => savedMap(app, name, ok, { timeout, interval: 200 });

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
    await recordedWithin3Runs(app, relay, { started: true });
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("30,000 tiny messages: the feeds are published at the start of the run, the request behind them recorded at the first run, and the run ends", async () => {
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
    // A run is bounded in time, not in number: the items that the program
    // cannot use do not hold back the request behind them.
    await app.waitFor(() => inboxReads(relay) >= 1, { timeout: 30000 });
    await idle(app, 120000);
    assert.equal(inboxReads(relay), 1);
    const requests = await saved(app, "requests", (m) => !!m.valid, 30000);
    assert.equal(requests.valid.status, "applied");
    assert.ok(inbox(relay).length < 30_001, "nothing acknowledged");
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("killed at the relay's 20th acknowledgement of 40 phones' requests: every acknowledged request is on disk", async () => {
  const relay = await startFakeRelay();
  const phones = Array.from({ length: 40 }, (_, i) => `phone${i}`);
  const { dataDir, secrets } = seeded(relay, phones);
  const app = new App({ dataDir });
  try {
    await inSettings(app);
    await idle(app, 30000);
    for (const id of phones) inbox(relay).push(awayItem(secrets, id, `req-${id}`));
    const pid = app.pid();
    const acknowledged = [];
    // The relay takes the 20th acknowledgement, then the program dies at once.
    relay.core.script.push((call) => {
      if (call.method !== "DELETE" || !call.path.includes("/inbox/")) return undefined;
      acknowledged.push(decodeURIComponent(call.path.split("/").pop()));
      if (acknowledged.length === 20) process.kill(pid, "SIGKILL");
      return undefined;
    });
    await app.exec(`${syncButton}.click()`);
    await app.waitFor(() => !alive(pid), { timeout: 60000, interval: 100 });
    assert.ok(acknowledged.length >= 20);
    const requests = mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "requests");
    const lost = acknowledged.filter((item) => !requests[item.replace(/^item-/, "")]);
    assert.deepEqual(lost, [], `${lost.length} of ${acknowledged.length} acknowledged requests not on disk`);
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("away messages with a 700,000-character key or over the plaintext bound: refused and counted, the document barely grows", async () => {
  const relay = await startFakeRelay();
  const { dataDir, secrets } = seeded(relay);
  const file = join(dataDir, "congregation.ydoc");
  const app = new App({ dataDir });
  try {
    await inSettings(app);
    await idle(app, 30000);
    const before = statSync(file).size;
    inbox(relay).push(awayItem(secrets, "anne", "huge", { name: "x".repeat(700_000) }));
    inbox(relay).push(awayItem(secrets, "anne", "over", { name: "x".repeat(4100) }));
    inbox(relay).push(awayItem(secrets, "anne", "small", { name: "x".repeat(2000) }));
    inbox(relay).push(validRequest(secrets));
    await app.exec(`${syncButton}.click()`);
    const requests = await saved(app, "requests", (m) => !!m.valid && !!m.small, 60000);
    await app.waitFor(() => inbox(relay).length === 0, { timeout: 30000 });
    await idle(app, 30000);
    assert.equal(requests.huge, undefined);
    assert.equal(requests.over, undefined);
    // Recorded, without the key that the message has no use for.
    assert.equal(requests.small.name, undefined);
    const grown = statSync(file).size - before;
    assert.ok(grown < 4096, `the document grew by ${grown} bytes`);
    assert.match(await summary(app), /dernier échange .* · 2 messages illisibles ignorés$/);
  } finally {
    await app.stop();
    await relay.close();
  }
});

// Runs the exchange until the valid request is on disk, three runs at most.
// `started`: the first run is the one the program starts by itself.
async function recordedWithin3Runs(app, relay, { started = false } = {}) {
  let recorded = null;
  let runs = 0;
  while (!recorded && runs < 3) {
    runs++;
    const reads = started && runs === 1 ? 0 : inboxReads(relay);
    if (!started || runs > 1) await app.exec(`${syncButton}.click()`);
    await app.waitFor(() => inboxReads(relay) > reads, { timeout: 30000 });
    await idle(app, 90000);
    recorded = await saved(app, "requests", (m) => !!m.valid, 3000).catch(() => null);
  }
  assert.ok(recorded, `not recorded after ${runs} runs: ${inbox(relay).length} items left, "${await summary(app)}"`);
  assert.equal(recorded.valid.status, "applied");
}

const acknowledgementCases = [
  {
    name: "every acknowledgement refused, 1,000 junk items before the request",
    fill: (relay, secrets) => {
      for (let i = 0; i < 1000; i++) inbox(relay).push({ id: `junk-${i}`, person: "nobody", msg: null });
      inbox(relay).push(validRequest(secrets));
      relay.core.script.push((call) =>
        call.method === "DELETE" && call.path.includes("/inbox/") ? { status: 500, json: { error: "panne du relais" }, keep: true } : undefined,
      );
    },
    check: async (app, relay) => {
      assert.equal(inbox(relay).length, 1001);
      const text = await summary(app);
      assert.equal(
        text,
        "Boîte de réception relevée, mais 1001 accusés de réception refusés par le relais (panne du relais) : ces messages restent au relais pour le prochain échange",
      );
    },
  },
  {
    name: "1,000 null items before the request",
    fill: (relay, secrets) => {
      for (let i = 0; i < 1000; i++) inbox(relay).push(null);
      inbox(relay).push(validRequest(secrets));
    },
    check: async (app, relay) => {
      assert.equal(inbox(relay).length, 1000);
      assert.match(await summary(app), /dernier échange .* · 1000 messages illisibles ignorés$/);
    },
  },
  {
    name: "an acknowledgement that hangs before the request",
    fill: (relay, secrets) => {
      inbox(relay).push(awayItem(secrets, "anne", "first"));
      inbox(relay).push(validRequest(secrets));
      // Longer than the forwarder waits for any answer.
      relay.core.script.push((call) => (call.method === "DELETE" && call.path.endsWith("/item-first") ? { status: 204, delayMs: 25000, keep: true } : undefined));
    },
    check: async (app, relay) => {
      assert.deepEqual(
        inbox(relay).map((item) => item.id),
        ["item-first"],
      );
      const text = await summary(app);
      // The relay took the acknowledgement and kept its answer: not out of reach, silent.
      assert.match(text, /^Boîte de réception relevée, mais 1 accusé de réception sans réponse \(Pas de réponse du relais : .+\) : ce message sera repris au prochain échange s’il est encore au relais$/);
    },
  },
];

for (const c of acknowledgementCases) {
  test(`${c.name}: the request recorded within three runs, the card honest`, async () => {
    const relay = await startFakeRelay();
    const { dataDir, secrets } = seeded(relay);
    const app = new App({ dataDir });
    try {
      await inSettings(app);
      await idle(app, 30000);
      c.fill(relay, secrets);
      await recordedWithin3Runs(app, relay);
      await c.check(app, relay);
    } finally {
      await app.stop();
      await relay.close();
    }
  });
}

test("items over a bound (1,025 values, 513 levels, 1 MiB + 1) are acknowledged, counted and shown beside the request", async () => {
  const relay = await startFakeRelay();
  const { dataDir, secrets } = seeded(relay);
  const app = new App({ dataDir });
  try {
    await inSettings(app);
    await idle(app, 30000);
    let deep = [];
    for (let i = 1; i < 512; i++) deep = [deep];
    const large = { id: "large", person: "anne", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct: "" } };
    large.msg.ct = "x".repeat(1024 * 1024 + 1 - JSON.stringify(large).length);
    assert.equal(JSON.stringify(large).length, 1024 * 1024 + 1);
    inbox(relay).push({ id: "values", person: "anne", msg: Array(1025).fill(0) });
    inbox(relay).push({ id: "deep", person: "anne", msg: deep });
    inbox(relay).push(large);
    inbox(relay).push(validRequest(secrets));
    await app.exec(`${syncButton}.click()`);
    const requests = await saved(app, "requests", (m) => !!m.valid, 60000);
    assert.equal(requests.valid.status, "applied");
    await app.waitFor(() => inbox(relay).length === 0, { timeout: 30000 });
    await idle(app, 30000);
    assert.match(await summary(app), /dernier échange .* · 3 messages illisibles ignorés$/);
  } finally {
    await app.stop();
    await relay.close();
  }
});
