// Seeds 200 invited people who sent 1,000 absence requests, all pending,
// over five years of full weeks; then, in the real program, opens Home from
// another screen and takes one decision. Measures with a 10 ms heartbeat in the
// page the longest stall of each step, and each step's duration.
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { App, sleep } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { goTo } from "../e2e/lib/ui_home.mjs";
import { addWeeks, mondayOf } from "../e2e/lib/ui_planning.mjs";
import { startHeartbeat, stopHeartbeat } from "../e2e/lib/ui_import.mjs";
import { startFakeRelay } from "../e2e/lib/fake_relay.mjs";
import { parts, slotKeys } from "./lib/full_weeks.mjs";

const PEOPLE = 200;
const REQUESTS = 1000;
const relay = await startFakeRelay();
const space = "benchHome0000000";
const adminToken = randomBytes(32).toString("base64url");
relay.core.handle({ method: "POST", path: `/v1/${space}/register`, token: "", body: { adminHash: createHash("sha256").update(adminToken).digest("hex") } });

const monday = mondayOf();
const first = addWeeks(monday, -52 * 5);
const weeks = Array.from({ length: 52 * 5 + 9 }, (_, i) => addWeeks(first, i));
const ids = Array.from({ length: PEOPLE }, (_, i) => `p${String(i).padStart(15, "0")}`);
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-home-"));
const now = Date.now();
writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
  d.getMap("settings").set("awayApproval", true);
  ids.forEach((id, i) =>
    d.getMap("people").set(id, { id, firstName: `Prénom${i}`, lastName: `Nom${i}`, gender: i % 2 ? "F" : "M", status: "publisher", privileges: [], active: true }),
  );
  const programs = d.getMap("programs");
  const assignments = d.getMap("assignments");
  let n = 0;
  for (const w of weeks) {
    programs.set(w, { weekOf: w, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [1, 2, 3], parts }, weekend: { talkTitle: "Titre" } });
    for (const key of slotKeys) assignments.set(`${w}|${key}`, { personId: ids[n++ % PEOPLE], at: 1, by: "" });
  }
  d.getMap("relay").set("url", relay.url);
  d.getMap("relay").set("space", space);
  d.getMap("relay").set("adminToken", adminToken);
  for (const id of ids) d.getMap("invites").set(id, { secret: randomBytes(32).toString("base64url"), createdAt: now - 86400000 });
  // Each request over the coming weeks, so that most count clashes.
  const requests = d.getMap("requests");
  for (let i = 0; i < REQUESTS; i++) {
    const id = `req-${String(i).padStart(4, "0")}`;
    const sender = ids[i % PEOPLE];
    const from = addWeeks(monday, 1 + (i % 6));
    requests.set(id, { kind: "away", id, from, to: addWeeks(from, 1), for: [sender], sentAt: now - i * 1000, sender, status: "pending", receivedAt: now - i * 1000 });
  }
});

const pending = () => app.exec(`return [...document.querySelectorAll("[data-testid=away-request] button")].filter((b) => b.textContent.trim() === "Noter l’absence").length`);
const syncButton = "[...document.querySelectorAll('[data-testid=relay-status] button')].find((b) => b.textContent.trim() === 'Synchroniser')";

const app = await new App({ dataDir }).start();
try {
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"), { timeout: 120000 });
  // The start-up exchange publishes 200 feeds: let it end before measuring.
  await goTo(app, "Réglages");
  await app.waitFor(() => app.exec(`const b = ${syncButton}; return !!b && !b.disabled && /dernier échange/.test(document.querySelector("[data-testid=relay-summary]")?.textContent ?? "")`), { timeout: 300000, interval: 100 });
  await sleep(500);
  console.log(`home_requests_ui: ${REQUESTS} pending requests from ${PEOPLE} invited people, five years of full weeks (target: no stall > 200 ms); load ${loadavg()[0].toFixed(1)}`);

  await startHeartbeat(app);
  let t0 = Date.now();
  await goTo(app, "Aujourd’hui");
  await app.waitFor(async () => (await pending()) === REQUESTS, { timeout: 300000, interval: 50 });
  const showMs = Date.now() - t0;
  const showStall = await stopHeartbeat(app);
  console.log(`  show Home: ${REQUESTS} requests drawn in ${showMs} ms; longest page stall ${showStall.toFixed(0)} ms`);

  await sleep(500);
  await startHeartbeat(app);
  const puts = relay.core.requests.length;
  t0 = Date.now();
  await app.exec(`[...document.querySelectorAll("[data-testid=away-request] button")].find((b) => b.textContent.trim() === "Noter l’absence").click()`);
  await app.waitFor(async () => (await pending()) === REQUESTS - 1, { timeout: 300000, interval: 50 });
  const decideMs = Date.now() - t0;
  // The decision's exchange too: its feed and notices reach the relay.
  await app.waitFor(() => relay.core.requests.slice(puts).some((r) => r.method === "PUT" && r.path.endsWith("/notify")), { timeout: 300000, interval: 50 });
  await sleep(1000);
  const decideStall = await stopHeartbeat(app);
  console.log(`  one "Noter l’absence": drawn in ${decideMs} ms; longest page stall ${decideStall.toFixed(0)} ms (its exchange included)`);
} finally {
  await app.stop();
  await relay.close();
  await sleep(10);
}
