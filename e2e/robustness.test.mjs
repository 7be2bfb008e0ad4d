// Hostile requests, odd data folders and a second start, against the real
// program. Start-up failures are read from the automation dialog log, where
// the message window's title and text go instead of the screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawnSync, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pauseAutomation } from "./lib/automation.mjs";
import { unreadableSettings } from "./lib/texts.mjs";
import { App, BIN, alive, started } from "./lib/app.mjs";
import { goTo, leaveField, typeOver, text, waitSaved } from "./lib/ui_home.mjs";

const STOPPED = "TVL n’a pas pu démarrer";
const newDir = (tag) => mkdtempSync(join(tmpdir(), `quorvel-robust-${tag}-`));

// Every file and folder under `dir` (the web view's own storage aside) with
// its size, time of change and content digest.
function snapshot(dir) {
  const out = {};
  const walk = (d, rel) => {
    for (const name of readdirSync(d).sort()) {
      if (rel === "" && name === "webview") continue;
      const p = join(d, name);
      const st = statSync(p);
      const key = rel + name;
      if (st.isDirectory()) {
        out[key + "/"] = { mtime: st.mtimeMs };
        walk(p, key + "/");
      } else {
        out[key] = { size: st.size, mtime: st.mtimeMs, sha: createHash("sha256").update(readFileSync(p)).digest("hex") };
      }
    }
  };
  walk(dir, "");
  return out;
}

// Starts the program outside the driver and waits for it to end.
function runAlone(dataDir, env = {}) {
  const answers = join(newDir("answers"), "answers.txt");
  writeFileSync(answers, "");
  const r = spawnSync(BIN, ["--automation"], {
    env: { ...process.env, QUORVEL_DATA_DIR: dataDir, QUORVEL_DIALOG_ANSWERS: answers, ...env },
    timeout: 30000,
  });
  const logFile = answers + ".log";
  const log = existsSync(logFile)
    ? readFileSync(logFile, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l))
    : [];
  return { status: r.status, signal: r.signal, stderr: r.stderr.toString(), log };
}

// A second start on `dataDir` while the program runs there: the running window
// is brought forward on the same bus, nothing shown; on another bus it cannot
// be reached and the second says why. No file of the folder changes.
function secondStartsChangeNothing(dataDir) {
  const before = snapshot(dataDir);
  const second = runAlone(dataDir);
  assert.equal(second.status, 0, second.stderr);
  assert.deepEqual(second.log, []);
  const third = runAlone(dataDir, { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" });
  assert.equal(third.status, 1, third.stderr);
  assert.equal(third.log.length, 1);
  assert.equal(third.log[0].kind, "message");
  assert.equal(third.log[0].title, STOPPED);
  assert.match(third.log[0].text, /déjà utilisé par une autre fenêtre de TVL/);
  assert.deepEqual(snapshot(dataDir), before);
}

// Gives the congregation a name in the settings and waits until it is saved.
async function rename(app, name) {
  await typeOver(app, "[data-testid=congregation-name]", name);
  await leaveField(app);
  await waitSaved(app, "settings", (m) => m.name === name);
}


function canMakeImmutable() {
  const probe = newDir("chattr");
  try {
    execFileSync("chattr", ["+i", probe], { stdio: "ignore" });
    execFileSync("chattr", ["-i", probe], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

test("an argument nested a million levels answers an error and the window stays", async () => {
  const app = await started(new App());
  try {
    const pid = app.pid();
    for (const [name, key] of [["auto_assign", "req"], ["set_identity", "identity"]]) {
      const r = await app.execAsync(
        `const [name, key, done] = arguments;
         const body = '{"' + key + '":' + "[".repeat(1000000) + "]".repeat(1000000) + "}";
         fetch("ipc://localhost/" + name, { method: "POST", headers: { "Content-Type": "application/json" }, body })
           .then(async (r) => done({ ok: r.ok, text: await r.text() }), (e) => done({ ok: false, text: "fetch: " + e.message }));`,
        [name, key],
      );
      assert.deepEqual(r, { ok: false, text: `invalid args \`${key}\` for command \`${name}\`: recursion limit exceeded` });
    }
    assert.ok(alive(pid));
    const info = await app.invoke("app_info", {});
    assert.equal(info.ok, true, info.error);
    assert.equal(await app.exec("return !!document.querySelector('main[data-screen]')"), true);
  } finally {
    await app.stop();
  }
});

test("a second start on the same data folder changes no file and the first keeps every edit", async () => {
  const app = await started(new App());
  try {
    await goTo(app, "Réglages");
    await rename(app, "Première");
    // The first program's own automation writes its log on its timer: pause
    // it, so that any change to the folder can only come from the second.
    await pauseAutomation(app);
    secondStartsChangeNothing(app.dataDir);

    await rename(app, "Seconde");
    await app.closeWindow();
    const settings = await waitSaved(app, "settings", (m) => m.name === "Seconde");
    assert.equal(settings.name, "Seconde");
  } finally {
    await app.stop();
  }
});

test("a data folder removed while the program runs is made again private and stays claimed", async () => {
  const app = await started(new App());
  try {
    await goTo(app, "Réglages");
    await rename(app, "Avant");
    // Paused: its log must not be what brings the folder back.
    await pauseAutomation(app);

    rmSync(app.dataDir, { recursive: true, force: true });
    await rename(app, "Après");
    assert.equal(statSync(app.dataDir).mode & 0o777, 0o700);
    assert.ok(existsSync(join(app.dataDir, "tvl.lock")));

    // A second start finds the folder taken.
    secondStartsChangeNothing(app.dataDir);

    // The backups folder, made again by its button, is private too.
    rmSync(app.dataDir, { recursive: true, force: true });
    await app.invoke("backup_open", {});
    assert.equal(statSync(app.dataDir).mode & 0o777, 0o700);
    assert.equal(statSync(join(app.dataDir, "backups")).mode & 0o777, 0o700);
    assert.ok(existsSync(join(app.dataDir, "tvl.lock")));
  } finally {
    await app.stop();
  }
});

test("a data folder that cannot be used stops start-up with the system's text", { timeout: 120000 }, () => {
  // A file where the folder should be: refused even for root.
  const parent = newDir("file");
  const asFile = join(parent, "data");
  writeFileSync(asFile, "not a folder");
  const r = runAlone(asFile);
  assert.equal(r.status, 1);
  assert.deepEqual(r.log, [
    {
      kind: "message",
      title: STOPPED,
      text: `Impossible de créer le dossier de données ${asFile} : Dossier introuvable : un fichier se trouve à sa place dans le chemin (N’est pas un dossier)`,
    },
  ]);
  assert.equal(readFileSync(asFile, "utf8"), "not a folder");
  assert.deepEqual(readdirSync(parent), ["data"]);

  // No home folder at all: nowhere to put the data.
  const homeless = runAlone("", { HOME: "", XDG_DATA_HOME: "" });
  assert.equal(homeless.status, 1, homeless.stderr);
  assert.deepEqual(homeless.log, [
    { kind: "message", title: STOPPED, text: "Aucun dossier personnel où ranger les données : ni XDG_DATA_HOME ni HOME ne désignent un dossier" },
  ]);

  // A folder where nothing can be made (immutable; root too), when the file
  // system allows the mark.
  if (canMakeImmutable()) {
    const dir = newDir("immutable");
    execFileSync("chattr", ["+i", dir]);
    try {
      const r2 = runAlone(dir);
      assert.equal(r2.status, 1);
      assert.equal(r2.log.length, 1);
      assert.equal(r2.log[0].title, STOPPED);
      assert.equal(
        r2.log[0].text,
        `Impossible d’écrire dans le dossier de données ${dir} : Accès refusé : vous n’avez pas le droit d’écrire ou de lire ici (Opération non permise)`,
      );
      assert.deepEqual(readdirSync(dir), []);
    } finally {
      execFileSync("chattr", ["-i", dir]);
    }
  }
});

test("an unreadable device.json stops start-up and is left as it is", () => {
  const dataDir = newDir("device");
  // A folder in its place cannot be read, even by root.
  mkdirSync(join(dataDir, "device.json"));
  writeFileSync(join(dataDir, "device.json", "keep"), "x");
  const r = runAlone(dataDir);
  assert.equal(r.status, 1, r.stderr);
  assert.deepEqual(r.log, [
    { kind: "message", title: STOPPED, text: unreadableSettings(dataDir, "Un dossier se trouve à la place du fichier (Est un dossier)") },
  ]);
  assert.match(r.stderr, /device\.json illisible/);
  assert.deepEqual(readdirSync(join(dataDir, "device.json")), ["keep"]);
  assert.ok(!existsSync(join(dataDir, "device.json.bad")));
  assert.ok(!existsSync(join(dataDir, "congregation.ydoc")));
});

test("a save failing mid-run shows the unsaved mark until saving works again", async () => {
  const app = await started(new App());
  try {
    const file = join(app.dataDir, "congregation.ydoc");
    await goTo(app, "Réglages");
    await rename(app, "Avant");
    assert.equal(await text(app, "[data-testid=status-save]"), null);

    // The document's place taken by a folder: every save fails, even for root.
    rmSync(file);
    mkdirSync(file);
    await typeOver(app, "[data-testid=congregation-name]", "Pendant");
    await leaveField(app);
    await app.waitFor(() => text(app, "[data-testid=status-save]"), { timeout: 30000 });
    assert.equal(await text(app, "[data-testid=status-save]"), "Modifications non enregistrées");

    rmSync(file, { recursive: true });
    await app.waitFor(async () => (await text(app, "[data-testid=status-save]")) === null, { timeout: 30000 });
    const settings = await waitSaved(app, "settings", (m) => m.name === "Pendant");
    assert.equal(settings.name, "Pendant");
  } finally {
    await app.stop();
  }
});
