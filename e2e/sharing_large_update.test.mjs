// A second member's copy that brings a 12 MB update, and a local edit made
// while it is on its way to the page: the edit is saved and the people reach
// the page. How much memory and time it costs is measured by
// bench/large_update_ui.sh.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { loadDoc, mapJson } from "./lib/ydoc.mjs";
import { seedSpace } from "./lib/shared_space.mjs";
import { personUpdate, pulledAfter, writeLargeCopy } from "./lib/large_copy.mjs";
import { openPeople } from "./lib/ui_people.mjs";

const savedPeople = (dataDir) => {
  try {
    return mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people");
  } catch {
    return {};
  }
};
const status = async (app) => (await app.invoke("sync_status", {})).value;

test("a 12 MB update from a second member and a local edit meanwhile: both kept, the people on the page", { timeout: 240000 }, async () => {
  const seed = seedSpace();
  const app = new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } });
  try {
    await app.start();
    await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
    await app.waitFor(async () => {
      const s = await status(app);
      return s.lastPull !== null && s.runningSince === null;
    });
    const count = 3000;
    const written = Date.now();
    const size = writeLargeCopy(seed, { count, bytesEach: 4096 });
    assert.ok(size > 12_000_000, `update of ${size} bytes`);
    // The folder watcher's pull applies it.
    await pulledAfter(app, written);
    // At once, while the update is forwarded to the page.
    const edit = await app.invokeBytes("doc_update", personUpdate("localedit000001"));
    assert.ok(edit.ok, JSON.stringify(edit));

    const saved = await app.waitFor(
      () => {
        const people = savedPeople(seed.dataDir);
        return people.localedit000001 && Object.keys(people).length === count + 1 ? people : null;
      },
      { timeout: 60000, interval: 500 },
    );
    assert.equal(saved.localedit000001.firstName, "Local");
    assert.equal(saved.big0000000002999.address.length, 4096);

    // The edit went straight to the native side, as a page's own edit does:
    // the page shows the other member's people.
    await openPeople(app);
    await app.waitFor(
      () => app.exec(`return document.body.innerText.includes(arguments[0])`, [`${count} personnes actives`]),
      { timeout: 60000, interval: 500 },
    );
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});
