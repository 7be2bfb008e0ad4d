// Runs against the shared folder as the user meets them: one at a time, never
// at the other commands' expense, a stalled one shown, and a pull at start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, existsSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, started } from "./lib/app.mjs";
import { startFakeRelay } from "./lib/fake_relay.mjs";
import { seedSpace, seedTheirChange } from "./lib/shared_space.mjs";
import { nativePeople as peopleOf, theirChangeShown } from "./lib/ui_sharing.mjs";
import { goTo, text } from "./lib/ui_home.mjs";
import { editNative, loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";

const status = async (app) => (await app.invoke("sync_status", {})).value;

// Sets the document's relay address as the settings screen would.
const setRelayUrl = (app, url) => editNative(app, (d) => d.getMap("relay").set("url", url));

// Changes the native document's people as the page does.
const editPeople = (app, change) => editNative(app, (d) => change(d.getMap("people")));

const syncButtonDisabled = (app) =>
  app.exec("const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Synchroniser'); return b ? b.disabled : null");

test("with the share hanging, ten syncs fold into one run and the other commands answer", { timeout: 240000 }, async () => {
  const seed = seedSpace();
  const hang = join(seed.root, "hang");
  const answers = join(seed.root, "answers.txt");
  const relay = await startFakeRelay();
  const app = await started(
    new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1", QUORVEL_SYNC_HANG_FILE: hang, QUORVEL_DIALOG_ANSWERS: answers } }),
  );
  try {
    // Past the pull at start, one run that ends.
    await app.waitFor(async () => !(await status(app)).runningSince);
    const pushed = (await app.invoke("sync_now", {})).value.lastPush;
    await setRelayUrl(app, relay.url);
    // The program pushes that edit by itself a moment later: that run is over
    // before the test starts its own, so the runs below are the test's.
    await app.waitFor(async () => {
      const s = await status(app);
      return s.lastPush > pushed && !s.pending && s.runningSince === null;
    });
    const register = { method: "POST", path: `/v1/${seed.spaceId}/register`, token: "t", body: { adminHash: "a".repeat(64) } };
    // The other commands' times without the hang.
    writeFileSync(answers, join(seed.root, "avant.ydoc") + "\n");
    for (const r of [await app.invoke("relay_request", register), await app.invoke("backup_export", {})]) assert.ok(r.ok, JSON.stringify(r));
    await goTo(app, "Partage");
    assert.equal(await syncButtonDisabled(app), false);

    writeFileSync(hang, "");
    const clicked = Date.now();
    // Ten clicks' worth of sync_now at once, straight from the page.
    await app.exec(`
      window.__syncs = [];
      const t0 = performance.now();
      for (let i = 0; i < 10; i++)
        fetch("ipc://localhost/sync_now", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })
          .then((r) => r.json())
          .then((v) => window.__syncs.push({ ms: performance.now() - t0, runningSince: v.runningSince, lastPush: v.lastPush }),
                (e) => window.__syncs.push({ error: String(e) }));`);
    // Nine answer while the first click's run hangs: they did not wait for it.
    await app.waitFor(() => app.exec("return window.__syncs.length >= 9"));
    const nine = await app.exec("return window.__syncs");
    assert.equal(nine.length, 9, JSON.stringify(nine));

    // A run is under way, and shown so.
    const hung = await status(app);
    assert.equal(typeof hung.runningSince, "number");
    assert.ok(hung.runningSince >= clicked - 1, `the run that hangs began ${clicked - hung.runningSince} ms before the clicks`);
    await app.waitFor(() => syncButtonDisabled(app));

    // The other commands answer as without the hang.
    writeFileSync(answers, join(seed.root, "pendant.ydoc") + "\n" + join(seed.root, "pendant.txt") + "\n");
    const during = [
      await app.invoke("relay_request", register),
      await app.invoke("backup_export", {}),
      await app.invoke("save_text", { name: "liste.txt", filter: "Texte", ext: "txt", content: "bonjour" }),
    ];
    for (const r of during) assert.ok(r.ok, JSON.stringify(r));
    // They answered while the run still hangs: none waited for it.
    assert.equal((await status(app)).runningSince, hung.runningSince);
    assert.equal(await app.exec("return window.__syncs.length"), 9);
    assert.equal(during[0].value.status, 200);
    assert.ok(existsSync(join(seed.root, "pendant.ydoc")));
    assert.ok(existsSync(join(seed.root, "pendant.txt")));
    assert.equal(relay.core.requests.length, 2);

    // Past 30 s, Partage and the sidebar say the folder does not answer.
    const stalled = "Le dossier partagé ne répond pas depuis 1 min";
    // (Changes waiting to go out are still said after it.)
    await app.waitFor(async () => (await text(app, "[data-testid=sync-times]"))?.startsWith(stalled), {
      timeout: Math.max(1000, hung.runningSince + 90000 - Date.now()),
    });
    assert.equal(await text(app, "[data-testid=status-sync]"), stalled);
    assert.equal(await syncButtonDisabled(app), true);
    assert.equal(await app.exec("return window.__syncs.length"), 9);

    // The folder answers again: the first click gets its run's status, and the
    // nine others come to one run after it.
    rmSync(hang);
    await app.waitFor(() => app.exec("return window.__syncs.length === 10"));
    const first = (await app.exec("return window.__syncs"))[9];
    assert.equal(typeof first.lastPush, "number");
    await app.waitFor(async () => (await status(app)).runningSince === null);
    await app.waitFor(async () => (await syncButtonDisabled(app)) === false);
    await app.waitFor(async () => (await text(app, "[data-testid=sync-times]"))?.startsWith("Envoyé à l’instant · reçu à l’instant"));
  } finally {
    rmSync(hang, { force: true });
    await app.stop();
    await relay.close();
    rmSync(seed.root, { recursive: true, force: true });
  }
});

// How soon (3 s of a start) is measured by bench/sharing_ui.mjs; here
// only that it comes, from the pull at start.
test("a shared document shows another computer's change and the devices after a start", { timeout: 120000 }, async () => {
  // The other computer holds the same document, with Anne renamed since.
  const seed = seedTheirChange();

  const app = await started(new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } }));
  try {
    await theirChangeShown(app, { interval: 50 });
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});

test("a start while the share already hangs shows the stall after 30 s and pulls once it answers", { timeout: 180000 }, async () => {
  const seed = seedSpace();
  const hang = join(seed.root, "hang");
  writeFileSync(hang, "");
  const app = new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1", QUORVEL_SYNC_HANG_FILE: hang } });
  const launched = Date.now();
  try {
    await started(app);
    // The pull at start is a run, shown as under way from when it began.
    await app.waitFor(async () => typeof (await status(app)).runningSince === "number");
    const hung = await status(app);
    assert.ok(hung.runningSince >= launched - 1000, `${hung.runningSince} < ${launched}`);
    assert.equal(hung.lastPull, null);
    const stalled = "Le dossier partagé ne répond pas depuis 1 min";
    await app.waitFor(async () => (await text(app, "[data-testid=status-sync]")) === stalled, {
      timeout: Math.max(1000, hung.runningSince + 90000 - Date.now()),
    });
    // Not before 30 s.
    assert.ok(Date.now() - hung.runningSince > 30000);

    // The folder answers again: the start's run ends, the pulls go on.
    rmSync(hang);
    await app.waitFor(async () => typeof (await status(app)).lastPull === "number");
    await app.waitFor(async () => (await text(app, "[data-testid=status-sync]")) === "0 appareil · à l’instant");
  } finally {
    rmSync(hang, { force: true });
    await app.stop();
    // A program that ends late may still write there: the test's own failure is the one told.
    rmSync(seed.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});

test("a data folder copied to a second computer exchanges edits with the first and says so", { timeout: 180000 }, async () => {
  const seed = seedSpace();
  const person = (id, firstName) => ({ id, firstName, lastName: "Martin", active: true, updatedAt: Date.now() });
  writeDoc(join(seed.dataDir, "congregation.ydoc"), (d) => d.getMap("people").set("p1", person("p1", "Anne")));
  // The whole data folder, device id and membership included.
  const copied = join(seed.root, "copie");
  cpSync(seed.dataDir, copied, { recursive: true });
  const a = await started(new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } }));
  let b;
  try {
    b = await started(new App({ dataDir: copied, env: { QUORVEL_NO_KEYCHAIN: "1" } }));
    for (const app of [a, b]) await app.waitFor(async () => typeof (await status(app)).lastPull === "number");

    // One edit on each, then one deletion alone.
    await editPeople(a, (people) => people.set("p2", person("p2", "Alice")));
    await editPeople(b, (people) => people.set("p3", person("p3", "Bruno")));
    const both = ["p1", "p2", "p3"];
    for (const app of [a, b]) await app.waitFor(async () => JSON.stringify(await peopleOf(app)) === JSON.stringify(both), { timeout: 60000, interval: 200 });
    await editPeople(b, (people) => people.delete("p1"));
    for (const app of [a, b]) await app.waitFor(async () => JSON.stringify(await peopleOf(app)) === JSON.stringify(["p2", "p3"]), { timeout: 60000, interval: 200 });

    // Each computer's saved document holds both.
    for (const dir of [seed.dataDir, copied])
      await a.waitFor(() => JSON.stringify(Object.keys(mapJson(loadDoc(join(dir, "congregation.ydoc")), "people")).sort()) === JSON.stringify(["p2", "p3"]));

    // Each is told, on Partage, with the way out.
    for (const app of [a, b]) {
      await app.waitFor(async () => (await status(app)).sharedIdentity === true, { timeout: 60000 });
      await goTo(app, "Partage");
      await app.waitFor(async () => (await text(app, "[data-testid=shared-identity]"))?.includes("quittez l’espace sur l’un des deux, puis rejoignez-le"));
    }
  } finally {
    if (b) await b.stop();
    await a.stop();
    // A program that ends late may still write there: the test's own failure is the one told.
    rmSync(seed.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
