// One program per data folder, and a data folder damaged by hand: a folder
// removed and taken by a second start is never written over by the first; a
// congregation.ydoc that cannot be read (cut short, zeros, bytes after its
// update), or a FIFO in its place, stops the start at once with a French text
// that names the file and the newest backup that reads; a refused device.json
// is told once in the window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pauseAutomation } from "./lib/automation.mjs";
import { App, BIN, started } from "./lib/app.mjs";
import { goTo, leaveField, typeOver, text, waitSaved, savedMap, deviceJson } from "./lib/ui_home.mjs";
import { writeDoc } from "./lib/ydoc.mjs";

const STOPPED = "TVL n’a pas pu démarrer";
const TAKEN = /Une autre fenêtre de TVL utilise maintenant le dossier de données /;
const newDir = (tag) => mkdtempSync(join(tmpdir(), `quorvel-folder-${tag}-`));

// An answers file for the program's dialogs; its log holds what they showed.
function answersFile(lines = "") {
  const file = join(newDir("answers"), "answers.txt");
  writeFileSync(file, lines);
  return file;
}

function dialogLog(answers) {
  const file = answers + ".log";
  return existsSync(file) ? readFileSync(file, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
}

// Starts the program outside the driver and waits for it to end.
function runAlone(dataDir) {
  const answers = answersFile();
  const started = Date.now();
  const r = spawnSync(BIN, ["--automation"], {
    env: { ...process.env, QUORVEL_DATA_DIR: dataDir, QUORVEL_DIALOG_ANSWERS: answers },
    timeout: 30000,
  });
  return { status: r.status, signal: r.signal, stderr: r.stderr.toString(), log: dialogLog(answers), ms: Date.now() - started };
}

async function rename(app, name) {
  await typeOver(app, "[data-testid=congregation-name]", name);
  await leaveField(app);
}


test("a data folder removed and taken by a second start is never written over by the first", { timeout: 120000 }, async () => {
  const answers = answersFile("Quitter\n");
  const first = await started(new App({ env: { QUORVEL_DIALOG_ANSWERS: answers } }));
  let second;
  try {
    await goTo(first, "Réglages");
    await rename(first, "Premier");
    await waitSaved(first, "settings", (m) => m.name === "Premier");
    await pauseAutomation(first);

    // Removed while the first runs; started again before the first writes.
    rmSync(first.dataDir, { recursive: true, force: true });
    second = await started(new App({ dataDir: first.dataDir }));
    await goTo(second, "Réglages");
    await rename(second, "Second");
    await waitSaved(second, "settings", (m) => m.name === "Second");
    const device = readFileSync(join(first.dataDir, "device.json"), "utf8");

    // The first's edit is refused and the user told why; the second's stays.
    await rename(first, "Premier encore");
    const reason = () => text(first, "[data-testid=status-save-reason]");
    // Either the first's save went over the second's file, or it was refused.
    await first.waitFor(async () => savedMap(first, "settings").name !== "Second" || TAKEN.test((await reason()) ?? ""), { timeout: 30000 });
    assert.equal(savedMap(first, "settings").name, "Second");
    assert.match(await reason(), TAKEN);
    assert.equal(await text(first, "[data-testid=status-save]"), "Modifications non enregistrées");
    assert.equal(await first.exec("return document.querySelector('[data-testid=congregation-name]').value"), "Premier encore");
    // A change of this computer's settings is not written there either, and
    // the command says why.
    const named = await first.invoke("set_identity", { identity: { userName: "Paul", deviceName: "Bureau" } });
    assert.equal(named.ok, false);
    assert.match(named.error, /^Enregistrement impossible : Une autre fenêtre de TVL utilise maintenant le dossier de données /);
    assert.equal(readFileSync(join(first.dataDir, "device.json"), "utf8"), device);

    // The second goes on saving.
    await rename(second, "Second encore");
    await waitSaved(second, "settings", (m) => m.name === "Second encore");
    await second.closeWindow();
    await second.stop();
    second = undefined;
    const backups = join(first.dataDir, "backups");
    const backupsBefore = existsSync(backups) ? readdirSync(backups).sort() : [];

    // Ended, it still owns the folder: the first's close asks, then leaves
    // the second's data as it was (no save, no backup).
    await rename(first, "Premier enfin");
    await first.closeWindow();
    const asked = dialogLog(answers).filter((e) => e.kind === "question");
    assert.equal(asked.length, 1, JSON.stringify(dialogLog(answers)));
    assert.match(asked[0].text, /Une autre fenêtre de TVL utilise maintenant le dossier de données/);
    assert.equal(savedMap(first, "settings").name, "Second encore");
    assert.equal(readFileSync(join(first.dataDir, "device.json"), "utf8"), device);
    assert.deepEqual(existsSync(backups) ? readdirSync(backups).sort() : [], backupsBefore);
  } finally {
    if (second) await second.stop();
    await first.stop();
  }
});

// A data folder with three backups, the newest of them damaged too (by
// `damage`, given the bytes of a whole backup).
function folderWithBackups(damage) {
  const dataDir = newDir("damaged");
  const backups = join(dataDir, "backups");
  mkdirSync(backups);
  const fill = (d) => d.getMap("settings").set("name", "Nord");
  writeDoc(join(backups, "congregation-2025-03-01-18-30.ydoc"), fill);
  writeDoc(join(backups, "congregation-2025-03-08-18-30.ydoc"), fill);
  const whole = readFileSync(join(backups, "congregation-2025-03-08-18-30.ydoc"));
  writeFileSync(join(backups, "congregation-2025-03-09-07-00.ydoc"), damage(whole));
  return { dataDir, newest: join(backups, "congregation-2025-03-08-18-30.ydoc"), whole };
}

// Every file under `dir` with its bytes (a FIFO as its kind).
function filesUnder(dir) {
  const out = {};
  for (const name of readdirSync(dir, { recursive: true }).sort()) {
    const path = join(dir, name);
    const kind = execFileSync("stat", ["-c", "%F", path]).toString().trim();
    out[name] = kind === "regular file" || kind === "regular empty file" ? readFileSync(path).toString("hex") : kind;
  }
  return out;
}

test("a damaged congregation.ydoc, or a FIFO in its place, is refused at once in French with the newest backup that reads", { timeout: 120000 }, () => {
  const half = (whole) => whole.subarray(0, whole.length >> 1);
  // A crash can leave a file of zeros on some file systems.
  const zeros = () => Buffer.alloc(4096);
  const cases = [
    ["cut in half", (file, whole) => writeFileSync(file, half(whole)), half],
    ["FIFO", (file) => execFileSync("mkfifo", [file]), half],
    ["4 KiB of zeros", (file) => writeFileSync(file, zeros()), half],
    ["zeros after the document", (file, whole) => writeFileSync(file, Buffer.concat([whole, zeros()])), half],
    ["cut in half, the newest backup of zeros", (file, whole) => writeFileSync(file, half(whole)), zeros],
  ];
  for (const [name, make, damage] of cases) {
    const { dataDir, newest, whole } = folderWithBackups(damage);
    const file = join(dataDir, "congregation.ydoc");
    make(file, whole);
    const before = filesUnder(dataDir);
    const r = runAlone(dataDir);
    assert.equal(r.status, 1, `${name}: ${r.stderr}`);
    // (A start held by the read is killed at 30 s, which its status tells.)
    assert.equal(r.log.length, 1, name);
    const [message] = r.log;
    assert.equal(message.kind, "message");
    assert.equal(message.title, STOPPED);
    assert.ok(message.text.startsWith(`Le document congregation.ydoc du dossier de données ${dataDir} ne peut pas être lu`), message.text);
    assert.ok(message.text.includes(`La sauvegarde la plus récente est ${newest}.`), message.text);
    assert.ok(message.text.includes("Le fichier est laissé tel quel"), message.text);
    assert.doesNotMatch(message.text, /unexpected|update|Command|not found/);
    // The document and every backup as they were; only device.json and the
    // folder's lock are new.
    const after = filesUnder(dataDir);
    assert.ok("device.json" in after, name);
    for (const made of ["device.json", "tvl.lock"]) delete after[made];
    assert.deepEqual(after, before, name);
  }
});

test("a damaged device.json is told once in the window, with device.json.bad and joining again", { timeout: 120000 }, async () => {
  const dataDir = newDir("device");
  const damaged = '{"deviceId": "aaaa", "sync": {"folder": "/x"'; // cut short
  writeFileSync(join(dataDir, "device.json"), damaged);
  let app = await started(new App({ dataDir }));
  try {
    await app.waitFor(() => text(app, "[data-testid=start-notice]"));
    const notice = await text(app, "[data-testid=start-notice]");
    assert.match(notice, /remis à zéro/);
    assert.ok(notice.includes("device.json.bad"), notice);
    assert.ok(notice.includes(dataDir), notice);
    assert.match(notice, /Rejoindre un espace/);
    assert.equal(readFileSync(join(dataDir, "device.json.bad"), "utf8"), damaged);
    assert.notEqual(deviceJson(app).deviceId, "aaaa");
    await app.exec("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Compris').click()");
    await app.waitFor(async () => (await text(app, "[data-testid=start-notice]")) === null);
    await app.closeWindow();
  } finally {
    await app.stop();
  }
  // The next start reads the new file: nothing to tell.
  app = await started(new App({ dataDir }));
  try {
    const info = await app.invoke("app_info", {});
    assert.equal(info.ok, true, info.error);
    assert.equal(info.value.notice, undefined);
    assert.equal(await text(app, "[data-testid=start-notice]"), null);
  } finally {
    await app.stop();
  }
});
