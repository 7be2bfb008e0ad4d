import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { Y, mapJson, writeDoc } from "./lib/ydoc.mjs";

const brother = (id) => ({
  id, firstName: id.toUpperCase(), lastName: "Test", gender: "M", status: "publisher",
  privileges: ["prayer"], active: true,
});

async function docState(app) {
  const r = await app.invoke("doc_state", {});
  assert.equal(r.ok, true, r.error);
  const d = new Y.Doc();
  Y.applyUpdate(d, new Uint8Array(r.bytes));
  return d;
}

test("auto_assign previews without writing, then writes with auto and the author", async () => {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-assign-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    const people = d.getMap("people");
    for (const id of ["a", "b", "c"]) people.set(id, brother(id));
    // A visiting speaker typed by name keeps his slot.
    d.getMap("assignments").set("2025-03-10|we.prayerClose", { name: "Frère Invité", at: 1, by: "X" });
  });
  const app = await new App({ dataDir }).start();
  try {
    assert.deepEqual(await app.invoke("set_identity", { identity: { userName: "", deviceName: "Cet ordinateur" } }),
      { ok: true, value: null });
    const req = { weeks: ["2025-03-10"], overwrite: false, apply: false };
    const preview = await app.invoke("auto_assign", { req });
    assert.equal(preview.ok, true, preview.error);
    assert.deepEqual(preview.value.map((p) => p.key), ["2025-03-10|mw.prayerOpen", "2025-03-10|mw.prayerClose"]);
    assert.deepEqual(Object.keys(mapJson(await docState(app), "assignments")), ["2025-03-10|we.prayerClose"]);

    const applied = await app.invoke("auto_assign", { req: { ...req, apply: true } });
    assert.deepEqual(applied.value, preview.value);
    const assignments = mapJson(await docState(app), "assignments");
    const written = preview.value.map((p) => assignments[p.key]);
    for (const [i, v] of written.entries()) {
      assert.deepEqual(Object.keys(v).sort(), ["at", "auto", "by", "personId"]);
      assert.equal(v.personId, preview.value[i].personId);
      assert.equal(v.auto, true);
      assert.equal(v.by, "Cet ordinateur");
      assert.equal(v.at, written[0].at);
    }
    assert.equal(assignments["2025-03-10|we.prayerClose"].name, "Frère Invité");

    const bad = await app.invoke("auto_assign", { req: { weeks: [], apply: true } });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `req` for command `auto_assign`: .*overwrite/);
  } finally {
    await app.stop();
  }
});
