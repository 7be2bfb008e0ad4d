// This computer's settings (device.json) and the lock of the data folder:
// a name that cannot be written is told and asked about at the close; a
// device, a link to one or a FIFO in device.json's place stops the start at
// once; each damaged device.json is kept under a name of its own; a data
// folder made again gets the same device id back; a byte copy of the lock
// file that no program holds does not stop the saves.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync, execFileSync } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, BIN, alive, sleep, started } from "./lib/app.mjs";
import { pauseAutomation } from "./lib/automation.mjs";
import { unreadableSettings } from "./lib/texts.mjs";
import { clickText, deviceJson, goTo, leaveField, text, typeOver, waitSaved } from "./lib/ui_home.mjs";
import { openSharingDialog, setPasswords } from "./lib/ui_sharing.mjs";

const STOPPED = "TVL n’a pas pu démarrer";
const newDir = (tag) => mkdtempSync(join(tmpdir(), `quorvel-device-${tag}-`));
const readLog = (answers) =>
  existsSync(answers + ".log") ? readFileSync(answers + ".log", "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];

// The window's close asked from the page (as its close button): the session
// stays usable when the program keeps its window.
async function askClose(app) {
  try {
    await app.exec("setTimeout(() => window.close(), 0)");
  } catch {}
}

async function rename(app, name) {
  await typeOver(app, "[data-testid=congregation-name]", name);
  await leaveField(app);
}

test("a name that cannot be written is told in Réglages, and the close asks until it is written", { timeout: 120000 }, async () => {
  const dataDir = newDir("unwritable");
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "");
  const app = await started(new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }));
  const pid = app.pid();
  const file = join(dataDir, "device.json");
  try {
    const id = deviceJson(app).deviceId;
    await goTo(app, "Réglages");
    // A folder in its place: no write can replace it, even as root.
    rmSync(file);
    mkdirSync(file);
    await typeOver(app, "[data-testid=user-name]", "Paul");
    await leaveField(app);
    const shown = await app.waitFor(() => text(app, "[data-testid=identity-error]"));
    assert.equal(shown, "Enregistrement impossible : Un dossier se trouve à la place du fichier (Est un dossier)");

    writeFileSync(answers, "Annuler\n");
    await askClose(app);
    const asked = await app.waitFor(() => readLog(answers).find((e) => e.kind === "question"));
    assert.equal(
      asked.text,
      "Les dernières modifications n’ont pas pu être enregistrées : Réglages de cet ordinateur (device.json) : " +
        "Un dossier se trouve à la place du fichier (Est un dossier). Quitter quand même ?",
    );
    assert.deepEqual(asked.buttons, ["Annuler", "Quitter"]);
    // Annuler keeps the window; wait for the answer to be taken first.
    await app.waitFor(() => readFileSync(answers, "utf8") === "");
    await sleep(500);
    assert.ok(alive(pid), "the program ended after Annuler");

    // Writable again: the close writes the name and asks nothing more.
    rmSync(file, { recursive: true });
    await askClose(app);
    await app.waitFor(() => !alive(pid), { timeout: 30000 });
    assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 1);
    const saved = JSON.parse(readFileSync(file, "utf8"));
    assert.equal(saved.userName, "Paul");
    assert.equal(saved.deviceId, id);
  } finally {
    await app.stop();
  }
});

// Starts the program outside the driver and waits for it to end; its peak
// memory in KiB as the system counted it.
function runAlone(dataDir) {
  const answers = join(newDir("answers"), "answers.txt");
  writeFileSync(answers, "");
  const began = Date.now();
  // Ended by `timeout` past 30 s: a read without end must not outlive the test.
  const r = spawnSync("/usr/bin/time", ["-f", "peak %M", "timeout", "-s", "KILL", "30", BIN, "--automation"], {
    env: { ...process.env, QUORVEL_DATA_DIR: dataDir, QUORVEL_DIALOG_ANSWERS: answers },
  });
  const stderr = r.stderr.toString();
  const peak = Number(/peak (\d+)\s*$/.exec(stderr)?.[1] ?? NaN);
  return { status: r.status, signal: r.signal, stderr, log: readLog(answers), ms: Date.now() - began, peakKiB: peak };
}

test("a link to /dev/zero, or a FIFO, in device.json's place stops the start at once and stays", { timeout: 180000 }, () => {
  const cases = [
    ["link to /dev/zero", (file) => execFileSync("ln", ["-s", "/dev/zero", file]), "symbolic link"],
    ["FIFO", (file) => execFileSync("mkfifo", [file]), "fifo"],
  ];
  for (const [name, make, type] of cases) {
    const dataDir = newDir("special");
    const file = join(dataDir, "device.json");
    make(file);
    const r = runAlone(dataDir);
    assert.equal(r.status, 1, `${name}: ${r.signal} ${r.stderr}`);
    // (A start held by the read is killed at 30 s, which its status tells.)
    assert.ok(r.peakKiB < 512 * 1024, `${name}: ${r.peakKiB} KiB at the peak`);
    assert.deepEqual(r.log, [{ kind: "message", title: STOPPED, text: unreadableSettings(dataDir, "ce n’est pas un fichier ordinaire") }], name);
    assert.ok(execFileSync("stat", ["-c", "%F", file]).toString().includes(type), name);
    assert.ok(!existsSync(join(dataDir, "device.json.bad")), name);
    assert.ok(!existsSync(join(dataDir, "congregation.ydoc")), name);
  }
});

test("a damaged device.json at two starts in a row: both kept, each notice names its own", { timeout: 120000 }, async () => {
  const dataDir = newDir("damaged");
  const file = join(dataDir, "device.json");
  const damaged = ['{"deviceId": "aaaa", "sync": {"folder": "/x"', '{"deviceId": "bbbb",'];
  const kept = ["device.json.bad", "device.json.bad.2"];
  for (let i = 0; i < 2; i++) {
    writeFileSync(file, damaged[i]);
    const app = await started(new App({ dataDir }));
    try {
      const notice = await app.waitFor(() => text(app, "[data-testid=start-notice]"));
      assert.ok(notice.includes(`sous le nom ${kept[i]} dans le dossier de données ${dataDir}.`), notice);
      assert.notEqual(deviceJson(app).deviceId, i === 0 ? "aaaa" : "bbbb");
      await app.closeWindow();
    } finally {
      await app.stop();
    }
  }
  assert.equal(readFileSync(join(dataDir, kept[0]), "utf8"), damaged[0]);
  assert.equal(readFileSync(join(dataDir, kept[1]), "utf8"), damaged[1]);
});

test("a data folder removed while the program runs gets this computer's device.json back at the next edit", { timeout: 120000 }, async () => {
  const app = await started(new App());
  try {
    await goTo(app, "Réglages");
    const named = await app.invoke("set_identity", { identity: { userName: "Paul" } });
    assert.equal(named.ok, true, named.error);
    // Paused: its log must not be what brings the folder back.
    await pauseAutomation(app);
    const before = deviceJson(app);

    rmSync(app.dataDir, { recursive: true, force: true });
    await rename(app, "Après");
    await waitSaved(app, "settings", (m) => m.name === "Après");
    // Written as soon as the folder is back, before any close.
    await app.waitFor(() => existsSync(join(app.dataDir, "device.json")), { timeout: 30000 });
    assert.deepEqual(deviceJson(app), before);
    await app.closeWindow();
    assert.deepEqual(deviceJson(app), before);
  } finally {
    await app.stop();
  }
  // The next start keeps that id: nothing to tell.
  const next = await started(new App({ dataDir: app.dataDir }));
  try {
    const info = await next.invoke("app_info", {});
    assert.equal(info.ok, true, info.error);
    assert.equal(info.value.userName, "Paul");
    assert.equal(info.value.notice, undefined);
  } finally {
    await next.stop();
  }
});

test("tvl.lock replaced by a byte copy of itself, with no other program: the next edits are saved", { timeout: 120000 }, async () => {
  const app = await started(new App());
  try {
    await goTo(app, "Réglages");
    await rename(app, "Avant");
    await waitSaved(app, "settings", (m) => m.name === "Avant");

    const lock = join(app.dataDir, "tvl.lock");
    const inode = lstatSync(lock).ino;
    copyFileSync(lock, lock + ".copy");
    renameSync(lock + ".copy", lock);
    assert.notEqual(lstatSync(lock).ino, inode);

    await rename(app, "Après la copie");
    await waitSaved(app, "settings", (m) => m.name === "Après la copie");
    assert.equal(await text(app, "[data-testid=status-save]"), null);
    const named = await app.invoke("set_identity", { identity: { deviceName: "Bureau" } });
    assert.equal(named.ok, true, named.error);
    assert.equal(deviceJson(app).deviceName, "Bureau");
    await app.closeWindow();
  } finally {
    await app.stop();
  }
});

test("leaving or joining a space that device.json cannot record is told, and a restart finds the computer where the page said", { timeout: 240000 }, async () => {
  const dataDir = newDir("space");
  const cloud = newDir("cloud");
  const space = join(cloud, "TVL – Mon assemblée");
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "");
  const env = { QUORVEL_NO_KEYCHAIN: "1", QUORVEL_DIALOG_ANSWERS: answers };
  const PASS = "Cerisiers-Bleu-42:Matin";
  const main = (app) => text(app, "main");
  const inSpace = (app) => main(app).then((t) => t.includes("Espace « Mon assemblée »"));
  // device.json stays readable; a folder where its replacement is written
  // makes every write fail, even as root.
  const tmp = join(dataDir, "device.json.tmp");
  const saved = () => JSON.parse(readFileSync(join(dataDir, "device.json"), "utf8")).sync?.name;
  let app = await started(new App({ dataDir, env }));
  try {
    writeFileSync(answers, cloud + "\n");
    await openSharingDialog(app, "Créer un espace partagé");
    await setPasswords(app, [PASS, PASS]);
    await clickText(app, "[role=dialog] button", "Choisir le dossier…");
    await app.waitFor(() => inSpace(app), { timeout: 20000 });
    assert.equal(saved(), "Mon assemblée");

    mkdirSync(tmp);
    await app.exec("window.confirm = () => true");
    await clickText(app, "button", "Quitter l’espace");
    const told = await app.waitFor(() => text(app, "[data-testid=leave-error]"), { timeout: 20000 });
    assert.match(told, /^Enregistrement impossible : /);
    assert.ok(await inSpace(app), "the page shows the space left");
    assert.equal((await app.invoke("sync_status", {})).value.folder, space);
    // The close asks about device.json; kept as it is, the program ends.
    writeFileSync(answers, "Quitter\n");
    const pid = app.pid();
    await askClose(app);
    await app.waitFor(() => !alive(pid), { timeout: 20000 });
  } finally {
    await app.stop();
  }
  rmSync(tmp, { recursive: true });
  assert.equal(saved(), "Mon assemblée");
  app = await started(new App({ dataDir, env }));
  try {
    await goTo(app, "Partage");
    await app.waitFor(() => inSpace(app), { timeout: 20000 });

    // Left for good, then a join that cannot be recorded, then a signal.
    await app.exec("window.confirm = () => true");
    await clickText(app, "button", "Quitter l’espace");
    await app.waitFor(() => main(app).then((t) => t.includes("Rejoindre un espace")), { timeout: 20000 });
    assert.equal(saved(), undefined);
    mkdirSync(tmp);
    writeFileSync(answers, space + "\n");
    await openSharingDialog(app, "Rejoindre un espace");
    await setPasswords(app, [PASS]);
    await clickText(app, "[role=dialog] button", "Choisir le dossier…");
    const refused = await app.waitFor(() => text(app, "[role=dialog] [role=alert]"), { timeout: 20000 });
    assert.match(refused, /^Enregistrement impossible : /);
    assert.equal((await app.invoke("sync_status", {})).value.folder ?? null, null);
    const pid = app.pid();
    process.kill(pid, "SIGTERM");
    await app.waitFor(() => !alive(pid), { timeout: 60000 });
    // Nobody was there to answer: nothing was asked.
    assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 1);
  } finally {
    await app.stop();
  }
  rmSync(tmp, { recursive: true });
  assert.equal(saved(), undefined);
  app = await started(new App({ dataDir, env }));
  try {
    await goTo(app, "Partage");
    await app.waitFor(() => main(app).then((t) => t.includes("Rejoindre un espace")), { timeout: 20000 });
    assert.equal((await app.invoke("sync_status", {})).value.folder ?? null, null);
  } finally {
    await app.stop();
    rmSync(cloud, { recursive: true, force: true });
  }
});
