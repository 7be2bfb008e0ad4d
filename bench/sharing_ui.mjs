// The shared folder's promises of speed, in the real program (the end-to-end
// tests only bound them against a hang):
// - another computer's change and the devices shown within 3 s of a start;
// - while the folder hangs in a run, a command answers in under 100 ms (best
//   of five round trips) and an edit is saved within 1 s.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, sleep, started } from "../e2e/lib/app.mjs";
import { seedSpace, seedTheirChange } from "../e2e/lib/shared_space.mjs";
import { addPerson, pulledAtStart, theirChangeShown } from "../e2e/lib/ui_sharing.mjs";
import { peopleOnDisk } from "../e2e/lib/ydoc.mjs";

const ROUNDS = 3;
const env = { QUORVEL_NO_KEYCHAIN: "1" };
const status = async (app) => (await app.invoke("sync_status", {})).value;

// From the first screen to the other computer's name and change all shown.
async function shownAfterStart() {
  const seed = seedTheirChange();
  const app = await started(new App({ dataDir: seed.dataDir, env }), { timeout: 60000 });
  try {
    const ready = performance.now();
    await theirChangeShown(app, { timeout: 60000, interval: 20 });
    return performance.now() - ready;
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
}

// With a run hung at the folder: the best of five round trips, and the time
// from an edit to its save.
async function whileTheFolderHangs() {
  const seed = seedSpace();
  const hang = join(seed.root, "hang");
  const app = await started(new App({ dataDir: seed.dataDir, env: { ...env, QUORVEL_SYNC_HANG_FILE: hang } }), { timeout: 60000 });
  try {
    await pulledAtStart(app, { timeout: 60000 });
    writeFileSync(hang, "");
    await addPerson(app, "premier");
    await app.waitFor(async () => typeof (await status(app)).runningSince === "number", { timeout: 60000 });
    let best = Infinity;
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      await app.invoke("sync_status", {});
      best = Math.min(best, performance.now() - t);
    }
    const made = performance.now();
    await addPerson(app, "pendant");
    while (!peopleOnDisk(seed.dataDir).includes("pendant")) {
      if (performance.now() - made > 60000) throw new Error("the edit was not saved within 60 s");
      await sleep(5);
    }
    return { best, saved: performance.now() - made };
  } finally {
    rmSync(hang, { force: true });
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
}

const shown = [];
const hung = [];
for (let r = 0; r < ROUNDS; r++) {
  shown.push(await shownAfterStart());
  hung.push(await whileTheFolderHangs());
}
const worst = (xs) => Math.max(...xs).toFixed(0);
console.log(`sharing_ui: ${ROUNDS} rounds`);
console.log(`  another computer's change and the devices shown after the start: worst ${worst(shown)} ms (target < 3000 ms)`);
console.log(`  folder hung: best of five round trips, worst round ${worst(hung.map((h) => h.best))} ms (target < 100 ms)`);
console.log(`  folder hung: an edit saved after, worst round ${worst(hung.map((h) => h.saved))} ms (target < 1000 ms)`);
