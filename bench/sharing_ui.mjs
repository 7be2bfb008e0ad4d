// The shared folder's promises of speed, in the real program (the end-to-end
// tests only bound them against a hang):
// - another computer's change and the devices shown within 3 s of a start;
// - while the folder hangs in a run, a command answers in under 100 ms (best
//   of five round trips) and an edit is saved within 1 s.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, sleep } from "../e2e/lib/app.mjs";
import { seedSpace, writeCopy } from "../e2e/lib/shared_space.mjs";
import { goTo, text } from "../e2e/lib/ui_home.mjs";
import { Y, loadDoc, mapJson, writeDoc } from "../e2e/lib/ydoc.mjs";

const ROUNDS = 3;
const env = { QUORVEL_NO_KEYCHAIN: "1" };
const status = async (app) => (await app.invoke("sync_status", {})).value;

async function started(app) {
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"), { timeout: 60000 });
  return app;
}

// From the first screen to the other computer's name and change all shown.
async function shownAfterStart() {
  const seed = seedSpace();
  const person = (firstName) => ({ id: "p1", firstName, lastName: "Martin", active: true, updatedAt: Date.now() });
  const mine = writeDoc(join(seed.dataDir, "congregation.ydoc"), (d) => d.getMap("people").set("p1", person("Anne")));
  const theirs = new Y.Doc();
  Y.applyUpdate(theirs, Y.encodeStateAsUpdate(mine));
  theirs.getMap("people").set("p1", person("Annabelle"));
  writeCopy(seed, { deviceId: "e2e0000000b2", deviceName: "Salle du fond", userName: "Bruno" }, theirs);
  const app = await started(new App({ dataDir: seed.dataDir, env }));
  try {
    const ready = performance.now();
    const opts = { timeout: 60000, interval: 20 };
    await app.waitFor(async () => (await text(app, "[data-testid=status-sync]")) === "2 appareils · à l’instant", opts);
    await goTo(app, "Personnes");
    await app.waitFor(async () => (await text(app, "main")).includes("Annabelle"), opts);
    await goTo(app, "Partage");
    await app.waitFor(async () => (await text(app, "main")).includes("Salle du fond"), opts);
    return performance.now() - ready;
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
}

async function addPerson(app, id) {
  const state = await app.invoke("doc_state", {});
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(state.bytes));
  const before = Y.encodeStateVector(doc);
  doc.getMap("people").set(id, { id, firstName: id, lastName: "Test", active: true, updatedAt: Date.now() });
  await app.invokeBytes("doc_update", Y.encodeStateAsUpdate(doc, before));
}

const savedPeople = (dataDir) => {
  try {
    return Object.keys(mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people"));
  } catch {
    return [];
  }
};

// With a run hung at the folder: the best of five round trips, and the time
// from an edit to its save.
async function whileTheFolderHangs() {
  const seed = seedSpace();
  const hang = join(seed.root, "hang");
  const app = await started(new App({ dataDir: seed.dataDir, env: { ...env, QUORVEL_SYNC_HANG_FILE: hang } }));
  try {
    await app.waitFor(async () => {
      const s = await status(app);
      return s.lastPull !== null && s.runningSince === null;
    }, { timeout: 60000 });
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
    while (!savedPeople(seed.dataDir).includes("pendant")) {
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
