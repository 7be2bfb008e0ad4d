import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { Y, loadDoc, mapJson } from "./lib/ydoc.mjs";

// Two updates of one client: the second waits for the first.
function twoUpdates() {
  const doc = new Y.Doc();
  doc.clientID = 4242;
  const ups = [];
  doc.on("update", (u) => ups.push(u));
  doc.getMap("people").set("p1", { id: "p1", firstName: "Anouk", lastName: "Leroy" });
  doc.getMap("people").set("p2", { id: "p2", firstName: "Bastien", lastName: "Roux" });
  return { doc, ups };
}

test("an update that arrives before the one it follows survives a save and a restart", async () => {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-pending-"));
  const file = join(dataDir, "congregation.ydoc");
  const { doc, ups } = twoUpdates();
  assert.equal(ups.length, 2);

  let app = await new App({ dataDir }).start();
  try {
    assert.deepEqual(await app.invokeBytes("doc_update", ups[1]), { ok: true, value: null });
    await app.waitFor(() => existsSync(file) && statSync(file).size > 2, { timeout: 30000, interval: 20 });
    // The saved file holds the waiting update, as Yjs would keep it.
    const saved = loadDoc(file);
    Y.applyUpdate(saved, ups[0]);
    assert.deepEqual(mapJson(saved, "people"), mapJson(doc, "people"));
    await app.closeWindow();
  } finally {
    await app.stop();
  }

  app = await new App({ dataDir }).start();
  try {
    const before = readFileSync(file);
    assert.deepEqual(await app.invokeBytes("doc_update", ups[0]), { ok: true, value: null });
    await app.waitFor(() => !readFileSync(file).equals(before), { timeout: 30000, interval: 20 });
    const back = loadDoc(file);
    assert.deepEqual(mapJson(back, "people"), mapJson(doc, "people"));
    const r = await app.invoke("doc_state", {});
    assert.equal(r.ok, true, r.error);
    const live = new Y.Doc();
    Y.applyUpdate(live, new Uint8Array(r.bytes));
    assert.deepEqual(mapJson(live, "people"), mapJson(doc, "people"));
  } finally {
    await app.stop();
  }
});
