import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, sleep } from "./lib/app.mjs";
import { Y } from "./lib/ydoc.mjs";

// Killed at random moments while the page writes, the program always leaves a
// document that decodes and holds a prefix of what was written.
test("SIGKILL during writes never leaves a torn or reordered document", async () => {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-crash-"));
  const file = join(dataDir, "congregation.ydoc");
  const source = new Y.Doc();
  const updates = [];
  source.on("update", (u) => updates.push(Array.from(u)));
  const TOTAL = 2000;
  for (let i = 0; i < TOTAL; i++) source.getMap("log").set(String(i).padStart(5, "0"), { i, text: "x".repeat(40) });

  let seed = 12345;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  let saved = 0; // entries known to be on disk after the previous kill
  for (let round = 0; round < 6; round++) {
    const app = await new App({ dataDir }).start();
    const pid = app.pid();
    // Bursts of updates with pauses long enough for saves to happen.
    app.execAsync(
      `const [updates, done] = arguments;
       (async () => {
         for (let i = 0; i < updates.length; i++) {
           await fetch("ipc://localhost/doc_update", { method: "POST",
             headers: { "Content-Type": "application/octet-stream" }, body: new Uint8Array(updates[i]) });
           if (i % 25 === 24) await new Promise((r) => setTimeout(r, 650));
         }
         done(true);
       })();`,
      [updates],
    ).catch(() => {});
    // Kill only once this round has saved something, so that a loaded machine
    // still kills during the writes rather than before them.
    const before = existsSync(file) ? statSync(file).mtimeMs : 0;
    for (let t = 0; t < 300 && (existsSync(file) ? statSync(file).mtimeMs : 0) === before; t++) await sleep(100);
    await sleep(rand() * 2500);
    process.kill(pid, "SIGKILL");
    await app.stop();
    if (!existsSync(file)) continue;
    const doc = new Y.Doc();
    Y.applyUpdate(doc, new Uint8Array(readFileSync(file))); // throws when torn
    const keys = [...doc.getMap("log").keys()].sort();
    const n = keys.length;
    assert.deepEqual(keys, Array.from({ length: n }, (_, i) => String(i).padStart(5, "0")), `round ${round}`);
    assert.ok(n >= saved, `round ${round}: ${n} < ${saved}`);
    saved = n;
  }
  assert.ok(saved > 0, "nothing was ever saved");
});
