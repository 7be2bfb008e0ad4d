import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, BIN, sleep } from "./lib/app.mjs";
import { notABackup } from "./lib/texts.mjs";
import { openPeople } from "./lib/ui_people.mjs";
import { Y, loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";

const newDir = () => mkdtempSync(join(tmpdir(), "quorvel-core-"));

test("an update from the page is saved once its 600 ms wait is over and reads back in Yjs", async () => {
  const app = await new App().start();
  try {
    const doc = new Y.Doc();
    doc.getMap("people").set("p1", { id: "p1", firstName: "Élise", lastName: "Martin", updatedAt: 1765600000000 });
    doc.getMap("settings").set("name", "Harvelin");
    const file = join(app.dataDir, "congregation.ydoc");
    const sent = Date.now();
    const r = await app.invokeBytes("doc_update", Y.encodeStateAsUpdate(doc));
    assert.deepEqual(r, { ok: true, value: null });
    await app.waitFor(() => existsSync(file), { timeout: 30000, interval: 20 });
    // Never before the wait (how soon after is the save benchmark's business).
    const lag = Date.now() - sent;
    assert.ok(lag >= 590, `saved after ${lag} ms`);
    const back = loadDoc(file);
    assert.deepEqual(mapJson(back, "people"), mapJson(doc, "people"));
    assert.deepEqual(mapJson(back, "settings"), { name: "Harvelin" });
    assert.equal(statSync(file).mode & 0o777, 0o600);

    const bad = await app.invokeBytes("doc_update", [1, 2, 3]);
    assert.deepEqual(bad, { ok: false, error: "mise à jour illisible" });
  } finally {
    await app.stop();
  }
});

test("doc_state answers a document prepared by Yjs, identical, small or compressed for the way", async () => {
  const small = (d) => {
    d.getMap("programs").set("2027-01-04", { weekOf: "2027-01-04", midweek: { parts: [] } });
    d.getMap("assignments").set("2027-01-04|mw.chairman", { personId: "abc", at: 1.5 });
  };
  // Over 64 KiB: the answer travels gzip-compressed, and the page's own
  // replica reads it through the same road.
  const large = (d) => {
    small(d);
    const names = ["Élodie", "Nguyễn", "عبد الله", "Zoë"];
    for (let i = 0; i < 3000; i++)
      d.getMap("people").set(`p${i}`, { id: `p${i}`, firstName: names[i % 4], lastName: `Nom${i}`, active: true, updatedAt: 1765600000000 + i });
  };
  for (const [name, fill, people] of [["small", small, 0], ["large", large, 3000]]) {
    const dataDir = newDir();
    const prepared = writeDoc(join(dataDir, "congregation.ydoc"), fill);
    const app = await new App({ dataDir }).start();
    try {
      const r = await app.invoke("doc_state", {});
      assert.equal(r.ok, true, r.error);
      if (name === "large") assert.ok(r.bytes.length > 64 * 1024, `${r.bytes.length} bytes`);
      const back = new Y.Doc();
      Y.applyUpdate(back, new Uint8Array(r.bytes));
      for (const map of ["programs", "assignments", "people"]) assert.deepEqual(mapJson(back, map), mapJson(prepared, map), `${name}: ${map}`);
      if (people) {
        await openPeople(app);
        const shown = await app.waitFor(async () => {
          const text = await app.exec("return document.body.innerText");
          return /(\d[\d\s]*) personnes actives/.exec(text)?.[1];
        });
        assert.equal(Number(shown.replace(/\s/g, "")), people);
      }
    } finally {
      await app.stop();
    }
  }
});

test("closing the window leaves a backup named after the local minute", async () => {
  const app = await new App().start();
  const doc = new Y.Doc();
  doc.getMap("settings").set("name", "Sauvegardée");
  await app.invokeBytes("doc_update", Y.encodeStateAsUpdate(doc));
  await app.closeWindow();
  await app.stop();
  const dir = join(app.dataDir, "backups");
  const names = readdirSync(dir);
  assert.equal(names.length, 1);
  const m = names[0].match(/^congregation-(\d{4})-(\d{2})-(\d{2})-(\d{2})-(\d{2})\.ydoc$/);
  assert.ok(m, names[0]);
  const now = new Date();
  assert.equal(Number(m[1]), now.getFullYear());
  assert.deepEqual(mapJson(loadDoc(join(dir, names[0])), "settings"), { name: "Sauvegardée" });
});

test("SIGTERM takes the same exit path as closing the window", async () => {
  const app = await new App().start();
  const pid = app.pid();
  process.kill(pid, "SIGTERM");
  await app.waitFor(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  });
  await app.stop();
  assert.equal(readdirSync(join(app.dataDir, "backups")).filter((n) => n.endsWith(".ydoc")).length, 1);
});

test("a corrupt congregation.ydoc stops start-up and stays untouched", () => {
  const dataDir = newDir();
  const file = join(dataDir, "congregation.ydoc");
  const garbage = Buffer.from([0xff, 0xff, 0xff, 0xff, 0x07, 0x01]);
  writeFileSync(file, garbage);
  // The message window's text goes to the automation dialog log.
  const answers = join(newDir(), "answers.txt");
  writeFileSync(answers, "");
  const r = spawnSync(BIN, ["--automation"], {
    env: { ...process.env, QUORVEL_DATA_DIR: dataDir, QUORVEL_DIALOG_ANSWERS: answers },
    timeout: 30000,
  });
  assert.equal(r.status, 1);
  assert.match(r.stderr.toString(), /congregation\.ydoc du dossier de données .* ne peut pas être lu/);
  const [message] = readFileSync(answers + ".log", "utf8").trim().split("\n").map((l) => JSON.parse(l));
  assert.equal(message.title, "TVL n’a pas pu démarrer");
  assert.match(message.text, /^Le document congregation\.ydoc du dossier de données .* ne peut pas être lu : /);
  assert.deepEqual(readFileSync(file), garbage);
  assert.ok(existsSync(join(dataDir, "device.json")));
});

test("a restored backup merges and reaches the page as doc:update; a damaged one is refused", async () => {
  const dataDir = newDir();
  const backup = join(dataDir, "other.ydoc");
  writeDoc(backup, (d) => d.getMap("people").set("p9", { id: "p9", firstName: "Nour" }));
  // Damaged copies of it: zeros, and the update with zeros after it.
  const zeros = join(dataDir, "zeros.ydoc");
  writeFileSync(zeros, Buffer.alloc(4096));
  const padded = join(dataDir, "padded.ydoc");
  writeFileSync(padded, Buffer.concat([readFileSync(backup), Buffer.alloc(4096)]));
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, [zeros, padded, backup, "", ""].join("\n"));
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    await app.exec(`
      window.__events = [];
      const prev = window.__QUORVEL__;
      window.__QUORVEL__ = { emit: (name, payload) => { window.__events.push([name, payload]); prev && prev.emit(name, payload); } };`);
    for (const damaged of [zeros, padded])
      assert.deepEqual(await app.invoke("backup_restore", {}), { ok: false, error: notABackup(damaged) }, damaged);
    // Refused, nothing merged: the one event is the good backup's.
    const r = await app.invoke("backup_restore", {});
    assert.deepEqual(r, { ok: true, value: { people: 1, programs: 0, assignments: 0 } });
    const events = await app.waitFor(() => app.exec("return window.__events.length ? window.__events : null"));
    assert.equal(events[0][0], "doc:update");
    const d = new Y.Doc();
    // The update's bytes travel as one base64 text.
    assert.equal(typeof events[0][1], "string");
    Y.applyUpdate(d, new Uint8Array(Buffer.from(events[0][1], "base64")));
    assert.deepEqual(mapJson(d, "people"), { p9: { id: "p9", firstName: "Nour" } });
    // The second answer is empty: the dialog is cancelled.
    assert.deepEqual(await app.invoke("backup_restore", {}), { ok: true, value: false });
    const log = readFileSync(answers + ".log", "utf8").trim().split("\n").map((l) => JSON.parse(l));
    assert.equal(log[0].kind, "open");
    assert.equal(log[0].startFolder, join(dataDir, "backups"));
    assert.deepEqual(log[0].filters, [{ name: "Sauvegarde TVL", extensions: ["ydoc"] }]);
  } finally {
    await app.stop();
  }
});
