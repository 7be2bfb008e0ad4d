// Seeds 100 invited people, five years of weekly programmes and assignments
// and a configured relay; then times, in the real program, the start-up run,
// a forced run, the loop's next (unchanged) run, and a run that records,
// saves and acknowledges 300 absence requests.
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, sleep } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { addWeeks, thisMonday } from "../e2e/lib/ui_home.mjs";
import { clickButton } from "../e2e/lib/ui_people.mjs";
import { phoneKeys, phoneSeal, startFakeRelay } from "../e2e/lib/fake_relay.mjs";

const relay = await startFakeRelay();
const space = "benchSpace000000";
const adminToken = randomBytes(32).toString("base64url");
relay.core.handle({ method: "POST", path: `/v1/${space}/register`, token: "", body: { adminHash: createHash("sha256").update(adminToken).digest("hex") } });
const stamp = [];
const handle = relay.core.handle;
relay.core.handle = (call) => {
  stamp.push({ t: performance.now(), method: call.method, path: call.path });
  return handle(call);
};

const ids = Array.from({ length: 100 }, (_, i) => `p${String(i).padStart(15, "0")}`);
const langs = ["fr", "en", "es", "pt", "de"];
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-relay-"));
const secrets = Object.fromEntries(ids.map((id) => [id, randomBytes(32).toString("base64url")]));
const monday = thisMonday();
writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
  ids.forEach((id, i) =>
    d.getMap("people").set(id, {
      id, firstName: `Prénom${i}`, lastName: `Nom${i}`, gender: i % 2 ? "F" : "M", status: "publisher", privileges: [], active: true,
      language: langs[i % 5], familyId: `f${Math.floor(i / 4)}`, familyHead: i % 4 === 0, away: [{ from: addWeeks(monday, 3), to: addWeeks(monday, 4) }],
    }),
  );
  const slots = ["mw.chairman", "mw.prayerOpen", "mw.part.1", "mw.part.2", "mw.part.3", "mw.part.4", "mw.part.4.assistant", "mw.part.5",
    "mw.part.5.assistant", "mw.prayerClose", "we.chairman", "we.wtConductor", "we.wtReader", "du.attendant1", "du.mic1", "du.mic2", "du.av"];
  let n = 0;
  for (let w = -200; w < 60; w++) {
    const week = addWeeks(monday, w);
    d.getMap("programs").set(week, {
      weekOf: week, updatedAt: 1,
      midweek: { label: "", bibleReading: "ÉSAÏE 1", songs: [1, 2, 3], parts: [
        { n: 1, section: "treasures", kind: "talk", title: "Trésors", minutes: 10 },
        { n: 2, section: "treasures", kind: "gems", title: "Perles", minutes: 10 },
        { n: 3, section: "treasures", kind: "reading", title: "Lecture", minutes: 4 },
        { n: 4, section: "ministry", kind: "student", title: "Engage la conversation", minutes: 3 },
        { n: 5, section: "ministry", kind: "student", title: "Fais des disciples", minutes: 5 },
      ] },
      weekend: { talkTitle: "Discours", wtTitle: "Étude" },
    });
    for (const slot of slots) d.getMap("assignments").set(`${week}|${slot}`, { personId: ids[n++ % ids.length], at: Date.now() - 5 * 86400000, by: "" });
  }
  d.getMap("relay").set("url", relay.url);
  d.getMap("relay").set("space", space);
  d.getMap("relay").set("adminToken", adminToken);
  for (const id of ids) d.getMap("invites").set(id, { secret: secrets[id], createdAt: Date.now() - 86400000 });
});

const app = await new App({ dataDir }).start();
try {
  // The start-up run: from its first call (it publishes first) to its last publication.
  await app.waitFor(() => stamp.filter((c) => c.method === "PUT").length >= 200, { timeout: 60000, interval: 20 });
  const first = stamp.slice();
  const firstMs = first[first.length - 1].t - first[0].t;
  await clickButton(app, "Réglages");
  await app.waitFor(() => app.exec("return document.querySelector('[data-testid=relay-summary]')?.textContent.includes('dernier échange') || null"));
  // Busy on and off as the page sees them.
  await app.exec(`
    window.__runs = [];
    const el = document.querySelector("[data-testid=relay-summary]");
    let t0;
    new MutationObserver(() => {
      const busy = el.textContent === "Synchronisation…";
      if (busy && t0 === undefined) t0 = performance.now();
      if (!busy && t0 !== undefined) { window.__runs.push(performance.now() - t0); t0 = undefined; }
    }).observe(el, { childList: true, characterData: true, subtree: true });
  `);
  const before = stamp.length;
  await clickButton(app, "Synchroniser");
  await app.waitFor(() => app.exec("return window.__runs.length >= 1"), { timeout: 60000 });
  const forcedPuts = stamp.slice(before).filter((c) => c.method === "PUT").length;
  // The loop's next tick: nothing changed.
  const quiet = stamp.length;
  await app.waitFor(() => app.exec("return window.__runs.length >= 2"), { timeout: 180000, interval: 200 });
  const [forcedMs, quietMs] = await app.exec("return window.__runs");
  const quietPuts = stamp.slice(quiet).filter((c) => c.method === "PUT").length;
  const building = await app.exec("const m = performance.getEntriesByName('relay-publish'); return m[m.length - 1].duration");
  // Three absence requests from each of the 100 phones, in one forced run.
  const inbox = relay.core.space(space).inbox;
  ids.forEach((id, i) => {
    const { key } = phoneKeys(secrets[id]);
    for (let k = 0; k < 3; k++) {
      const from = addWeeks(monday, 6 + k);
      const message = { kind: "away", id: `req-${i}-${k}`, from, to: from, for: [id], sentAt: Date.now() };
      inbox.push({ id: `item-${i}-${k}`, person: id, msg: phoneSeal(key, message, `${space}/${id}/inbox`) });
    }
  });
  await clickButton(app, "Synchroniser");
  await app.waitFor(() => app.exec("return window.__runs.length >= 3"), { timeout: 180000, interval: 50 });
  const requestsMs = (await app.exec("return window.__runs"))[2];
  const acknowledged = 300 - relay.core.space(space).inbox.length;
  console.log("relay_ui: 100 invitations, 260 weeks of programmes and assignments");
  console.log(`  start-up run (all published, ${first.filter((c) => c.method === "PUT").length} PUTs): ${firstMs.toFixed(0)} ms (target < 10000 ms)`);
  console.log(`  forced run (${forcedPuts} PUTs), busy to idle in the page: ${forcedMs.toFixed(0)} ms (target < 10000 ms)`);
  console.log(`  unchanged run (${quietPuts} PUTs), busy to idle in the page: ${quietMs.toFixed(0)} ms (target < 500 ms)`);
  console.log(`    of which the snapshot and the 100 feeds and notice lists with their signatures: ${building.toFixed(0)} ms (target < 200 ms)`);
  console.log(`  run with 300 absence requests (${acknowledged} acknowledged), busy to idle in the page: ${requestsMs.toFixed(0)} ms`);
} finally {
  await app.stop();
  await relay.close();
  await sleep(10);
}
