// One phone's 17 MB in the relay's inbox, of several shapes, read by the real
// program in one exchange. Measures the peak resident growth of the program
// and of its web process, what the program keeps afterwards, the page's
// longest stall (a 50 ms timer in the page), the CPU time of the page's own
// thread, and the exchange's duration.
// Targets: under 150 MiB more in each process, no stall over 200 ms.
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { threadCpuMs } from "./lib/cpu.mjs";
import { resetPeak, statusField, webProcess } from "./lib/memory.mjs";
import { App, sleep } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { clickButton } from "../e2e/lib/ui_people.mjs";
import { startFakeRelay } from "../e2e/lib/fake_relay.mjs";

const MiB = 1024 * 1024;

// 17 MB from Anne's phone, each shape as the relay would hand it out.
const shapes = [
  ["17 messages of 1 MiB of small values [{},{},…]", () => {
    const msg = JSON.parse(`[${"{},".repeat(349_000)}{}]`);
    return Array.from({ length: 17 }, (_, i) => ({ id: `values-${i}`, person: "anne", msg }));
  }],
  ["17 messages of 1 MiB of one long text", () => {
    const ct = "x".repeat(MiB - 200);
    return Array.from({ length: 17 }, (_, i) => ({ id: `text-${i}`, person: "anne", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct } }));
  }],
  ["16 messages of 1 MiB of escaped backslashes", () => {
    const ct = "\\".repeat((MiB - 400) / 2);
    return Array.from({ length: 16 }, (_, i) => ({ id: `slash-${i}`, person: "anne", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct } }));
  }],
  ["425,000 tiny messages", () => Array.from({ length: 425_000 }, (_, i) => ({ id: `t${i}`, person: "anne", msg: null }))],
  ["5,600 messages of 1,000 small values each", () => {
    const msg = JSON.parse(`[${"{},".repeat(999)}{}]`);
    return Array.from({ length: 5600 }, (_, i) => ({ id: `k${i}`, person: "anne", msg }));
  }],
];

// SHAPES=2,3 runs only those (counted from 1).
const only = process.env.SHAPES?.split(",").map(Number);
const chosen = shapes.filter((_, i) => !only || only.includes(i + 1));

const relay = await startFakeRelay();
const space = "benchInbox000000";
const adminToken = randomBytes(32).toString("base64url");
relay.core.handle({ method: "POST", path: `/v1/${space}/register`, token: "", body: { adminHash: createHash("sha256").update(adminToken).digest("hex") } });
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-inbox-"));
writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
  d.getMap("people").set("anne", { id: "anne", firstName: "Anne", lastName: "Nom", gender: "F", status: "publisher", privileges: [], active: true });
  d.getMap("relay").set("url", relay.url);
  d.getMap("relay").set("space", space);
  d.getMap("relay").set("adminToken", adminToken);
  d.getMap("invites").set("anne", { secret: randomBytes(32).toString("base64url"), createdAt: Date.now() - 86400000 });
});
const inboxReads = () => relay.core.requests.filter((r) => r.method === "GET" && r.path.endsWith("/inbox")).length;
const syncButton = "[...document.querySelectorAll('[data-testid=relay-status] button')].find((b) => b.textContent.trim() === 'Synchroniser')";
const idle = (timeout) => app.waitFor(() => app.exec(`const b = ${syncButton}; return !!b && !b.disabled`), { timeout, interval: 50 });

const app = await new App({ dataDir }).start();
try {
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
  await clickButton(app, "Réglages");
  await app.waitFor(() => app.exec(`return !!(${syncButton})`));
  await idle(60000);
  const pid = app.pid();
  const web = webProcess(pid);
  console.log("relay_inbox: one phone's 17 MB in the inbox, one exchange (targets: < 150 MiB more per process, no stall > 200 ms)");
  for (const [name, make] of chosen) {
    const items = make();
    const total = items.length;
    const bytes = JSON.stringify(items).length;
    relay.core.space(space).inbox = items;
    await sleep(500);
    const base = resetPeak(pid);
    const webBase = web ? resetPeak(web) : 0;
    await app.exec(`
      window.__stall = { last: performance.now(), worst: 0 };
      clearInterval(window.__stallTimer);
      window.__stallTimer = setInterval(() => {
        const t = performance.now();
        window.__stall.worst = Math.max(window.__stall.worst, t - window.__stall.last);
        window.__stall.last = t;
      }, 50);
    `);
    const reads = inboxReads();
    const cpu0 = web ? threadCpuMs(web) : NaN;
    const t0 = Date.now();
    await app.exec(`${syncButton}.click()`);
    await app.waitFor(() => inboxReads() > reads, { timeout: 60000, interval: 20 });
    await idle(600000);
    const ms = Date.now() - t0;
    const pageCpu = web ? threadCpuMs(web) - cpu0 : NaN;
    const peak = statusField(pid, "VmHWM") - base;
    const webPeak = web ? statusField(web, "VmHWM") - webBase : NaN;
    const stall = await app.exec("return window.__stall.worst");
    await sleep(2000);
    const kept = statusField(pid, "VmRSS") - base;
    const left = relay.core.space(space).inbox.length;
    console.log(`  ${name} (${(bytes / 1e6).toFixed(1)} MB): program +${peak.toFixed(0)} MiB at most, +${kept.toFixed(0)} MiB after; web process +${webPeak.toFixed(0)} MiB at most; longest page stall ${stall.toFixed(0)} ms; page thread CPU ${pageCpu.toFixed(0)} ms; exchange ${ms} ms; ${total - left} of ${total} items handled`);
  }
} finally {
  await app.stop();
  await relay.close();
  await sleep(10);
}
