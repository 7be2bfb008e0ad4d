// The shared folder as someone who can write into it may leave it: entries
// that would block or never end a read, a share that stops answering, a
// folder that refuses writes for a while.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  readFileSync,
  readdirSync,
  rmSync,
  symlinkSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { gzipSync } from "node:zlib";
import { join } from "node:path";
import { App, alive, sleep, started } from "./lib/app.mjs";
import { Y, mapJson, peopleOnDisk } from "./lib/ydoc.mjs";
import { readCopy } from "./lib/sharing_checker.mjs";
import { seal, seedSpace } from "./lib/shared_space.mjs";
import { addPerson, pulledAtStart } from "./lib/ui_sharing.mjs";

const DEVICE = "e2e0000000a1";
const SPECIAL = "Ignoré : ce n’est pas un fichier ordinaire";

const status = async (app) => (await app.invoke("sync_status", {})).value;

// The edit is in congregation.ydoc: the document loop did not wait for the
// hung folder (how soon it lands is the benchmark's business).
async function saved(app, dataDir, id) {
  await app.waitFor(() => peopleOnDisk(dataDir).includes(id));
}

// Closes the window; the process must end by its 10 s exit bound, not wait
// for the folder (which hangs until the test releases it).
async function closeWithinTheBound(app) {
  const pid = app.pid();
  const t = Date.now();
  try {
    await app.wd("DELETE", app.s("/window"));
  } catch {}
  await app.waitFor(() => !alive(pid), { timeout: 60000, interval: 50 }).catch(() => assert.fail("still running 60 s after the window closed"));
  await app.stop();
  return Date.now() - t;
}

test("a FIFO and a link to /dev/zero are listed as ignored and never hold the program", { timeout: 120000 }, async () => {
  const seed = seedSpace();
  execFileSync("mkfifo", [join(seed.devices, "pipe.qvk")]);
  symlinkSync("/dev/zero", join(seed.devices, "zero.qvk"));
  const app = await started(new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } }));
  try {
    const r = await app.invoke("sync_now", {});
    assert.ok(r.ok, JSON.stringify(r));
    const s = r.value;
    assert.equal(s.error, null);
    const byId = Object.fromEntries(s.devices.map((d) => [d.deviceId, d]));
    assert.equal(byId.pipe?.error, SPECIAL);
    assert.equal(byId.zero?.error, SPECIAL);
    assert.equal(byId[DEVICE]?.mine, true);
    // Commands are answered and edits saved: nothing holds the program
    // (how fast is the benchmark's business).
    await addPerson(app, "apres");
    await saved(app, seed.dataDir, "apres");
    // The pull loop's next pulls keep the rows.
    assert.deepEqual((await status(app)).devices.map((d) => d.deviceId).sort(), [DEVICE, "pipe", "zero"].sort());
    await addPerson(app, "fin");
    await closeWithinTheBound(app);
    assert.ok(peopleOnDisk(seed.dataDir).includes("fin"));
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});

// The program's peak resident memory so far, in MiB.
function peakMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith("VmHWM:"));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// Bytes the program has read so far, files and pipes alike.
function readSoFar(pid) {
  return Number(/^rchar:\s+(\d+)$/m.exec(readFileSync(`/proc/${pid}/io`, "utf8"))[1]);
}

test("a gzip bomb sealed with the space key and a 200 MB junk copy cost one look", { timeout: 120000 }, async () => {
  const seed = seedSpace();
  const app = await started(new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } }));
  try {
    // Once the pull at start has ended, so that the first look is the one measured.
    await pulledAtStart(app);
    const pid = app.pid();
    const before = peakMiB(pid);
    let read = readSoFar(pid);
    // 300 MiB of zeros in about 300 KB, sealed with the space key.
    const bomb = seal(seed.key, gzipSync(Buffer.alloc(300 << 20), { level: 9 }));
    writeFileSync(join(seed.devices, "bomb.qvk"), bomb);
    writeFileSync(join(seed.devices, "junk.qvk"), "");
    truncateSync(join(seed.devices, "junk.qvk"), 200_000_000);
    const first = await app.invoke("sync_now", {});
    assert.ok(first.ok, JSON.stringify(first));
    const firstRead = readSoFar(pid) - read;
    assert.ok(firstRead >= bomb.length, `the first look read ${firstRead} bytes, the bomb is ${bomb.length}`);
    assert.ok(peakMiB(pid) - before < 300, `peak grew by ${peakMiB(pid) - before} MiB`);
    const byId = Object.fromEntries(first.value.devices.map((d) => [d.deviceId, d]));
    assert.equal(byId.bomb?.error, "Illisible : contenu décompressé trop grand");
    assert.equal(byId.junk?.error, "Illisible : fichier trop grand");
    // Later pulls list them again without reading them: not a tenth of the
    // bomb's bytes read in three pulls (a measure of work, not of speed).
    read = readSoFar(pid);
    for (let i = 0; i < 3; i++) {
      const again = await app.invoke("sync_now", {});
      assert.deepEqual(
        again.value.devices.filter((d) => d.error).map((d) => d.deviceId).sort(),
        ["bomb", "junk"],
      );
    }
    const laterRead = readSoFar(pid) - read;
    assert.ok(laterRead < bomb.length / 10, `three later pulls read ${laterRead} bytes, the bomb is ${bomb.length}`);
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});

test("saves go on while the shared folder hangs, and the exit does not wait for it", { timeout: 180000 }, async () => {
  const seed = seedSpace();
  const hang = join(seed.root, "hang");
  const env = { QUORVEL_NO_KEYCHAIN: "1", QUORVEL_SYNC_HANG_FILE: hang };
  let app = await started(new App({ dataDir: seed.dataDir, env }));
  try {
    // Past the pull at start: the run that hangs is the one of the edit below.
    await pulledAtStart(app);
    writeFileSync(hang, "");
    await addPerson(app, "premier");
    await saved(app, seed.dataDir, "premier");
    // The sync of that edit starts 3 s later and hangs.
    await app.waitFor(async () => typeof (await status(app)).runningSince === "number");
    const hung = (await status(app)).runningSince;
    // Commands answer and edits are saved while that run still hangs.
    await addPerson(app, "pendant");
    await saved(app, seed.dataDir, "pendant");
    assert.equal((await status(app)).runningSince, hung);
    assert.equal(existsSync(seed.own), false);
    const took = await closeWithinTheBound(app);
    assert.ok(took >= 9000, `ended after ${took} ms, before the bound`);
    assert.deepEqual(peopleOnDisk(seed.dataDir), ["pendant", "premier"]);

    // The folder answers again: the next start pushes what was left.
    rmSync(hang);
    app = await started(new App({ dataDir: seed.dataDir, env }));
    await app.waitFor(() => existsSync(seed.own), { timeout: 30000 });
    assert.deepEqual(Object.keys(mapJson(copyDoc(seed), "people")).sort(), ["pendant", "premier"]);
  } finally {
    rmSync(hang, { force: true });
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});

function copyDoc(seed) {
  const copy = readCopy(seed.key, seed.own);
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(Buffer.from(copy.update, "base64")));
  return doc;
}

// Root writes through permissions, so the folder is made immutable instead.
function canFreeze(dir) {
  try {
    execFileSync("chattr", ["+i", dir], { stdio: "ignore" });
    execFileSync("chattr", ["-i", dir], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

test("a folder that refuses writes shows the failure until it takes the copy, with no new edit", { timeout: 120000 }, async (t) => {
  const seed = seedSpace();
  if (!canFreeze(seed.devices)) {
    rmSync(seed.root, { recursive: true, force: true });
    t.skip("chattr +i is not available here");
    return;
  }
  const app = await started(new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } }));
  try {
    execFileSync("chattr", ["+i", seed.devices]);
    await addPerson(app, "bloque");
    await app.waitFor(async () => (await status(app)).error?.startsWith("Écriture impossible : "));
    // Pulls come and go (the folder is still readable); the failure stays shown.
    await sleep(2000);
    await app.invoke("sync_status", {});
    const s = await status(app);
    assert.ok(s.error?.startsWith("Écriture impossible : "), JSON.stringify(s));
    assert.equal(s.pending, true);
    assert.equal(readdirSync(seed.devices).length, 0);

    execFileSync("chattr", ["-i", seed.devices]);
    // Taken at a later try of the program's own, with no new edit.
    await app.waitFor(() => existsSync(seed.own), { timeout: 60000 });
    assert.deepEqual(Object.keys(mapJson(copyDoc(seed), "people")), ["bloque"]);
    await app.waitFor(async () => {
      const after = await status(app);
      return after.error === null && after.pending === false;
    });
    assert.deepEqual(readdirSync(seed.devices), [`${DEVICE}.qvk`]);
  } finally {
    try {
      execFileSync("chattr", ["-i", seed.devices], { stdio: "ignore" });
    } catch {}
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});
