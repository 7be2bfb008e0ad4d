// Files a person chooses in the program's file dialogs: a FIFO, a link to a
// device or an export onto a link to /dev/null is refused at once in words
// that name it, the program's memory stays flat, and the next task command
// answers. A dialog left open holds no worker of the other commands, and an
// automation log replaced by a FIFO after the start holds nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { lstatSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, alive, sleep, started } from "./lib/app.mjs";
import { noProxy, pauseAutomation } from "./lib/automation.mjs";
import { workbookEpub } from "./lib/epub.mjs";
import { startFakeRelay } from "./lib/fake_relay.mjs";
import { NOT_REGULAR, cannotRead, cannotSave, epubAdvice, restoreAdvice } from "./lib/texts.mjs";
import { clickText, goTo, text, texts } from "./lib/ui_home.mjs";
import { editNative, writeDoc } from "./lib/ydoc.mjs";

const newDir = (tag) => mkdtempSync(join(tmpdir(), `quorvel-chosen-${tag}-`));

// The program's resident memory, in MiB.
function residentMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith("VmRSS:"));
  return Number(/(\d+)/.exec(line)[1]) / 1024;
}

// Ends the test's program even when a file held it past the driver's stop.
async function stopAndEnd(app, pid) {
  await app.stop();
  if (pid && alive(pid)) process.kill(pid, "SIGKILL");
}

// A command's answer, or "no answer" past a bound against a hang.
function answerWithin(promise, ms = 20000) {
  return Promise.race([promise, sleep(ms).then(() => "no answer")]);
}

// Sends each [command, args] of `calls` from the page without waiting for
// it; an answer, if one comes, is added to window.__answers.
const callFromPage = (app, calls) =>
  app.exec(
    `window.__answers = [];
     for (const [name, args] of arguments[0])
       fetch("ipc://localhost/" + name, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) })
         .then((r) => r.text(), (e) => String(e))
         .then((t) => window.__answers.push(t));`,
    [calls],
  );

// Dialogs left open for the test: the program is ended here, not asked.
async function killWithDialogsOpen(app, pid) {
  try {
    process.kill(pid, "SIGKILL");
  } catch {}
  await app.stop();
}

// How many of the screen's windows `keep` keeps, by their xwininfo line.
const windowsShown = (keep) => execFileSync("xwininfo", ["-root", "-children"]).toString().split("\n").filter(keep).length;

const register = { method: "POST", path: "/v1/e2e-space/register", token: "t", body: { adminHash: "a".repeat(64) } };

const kinds = [
  ["FIFO", (file) => execFileSync("mkfifo", [file])],
  ["link to /dev/zero", (file) => symlinkSync("/dev/zero", file)],
];

// Each door, the file it is given and the refusal it answers.
const doors = [
  { command: "backup_restore", file: "sauvegarde.ydoc", refusal: (f) => cannotRead(f, NOT_REGULAR, restoreAdvice) },
  { command: "auto_import_file", file: "mwb_F_202701.epub", refusal: (f) => cannotRead(f, NOT_REGULAR, epubAdvice) },
  { command: "backup_export", file: "copie.ydoc", refusal: (f) => cannotSave(f, NOT_REGULAR) },
  {
    command: "save_text",
    file: "personnes.csv",
    args: { name: "personnes.csv", filter: "Tableur CSV", ext: "csv", content: "a;b" },
    refusal: (f) => cannotSave(f, NOT_REGULAR),
  },
];

test("a FIFO or a link to /dev/zero chosen at every door is refused at once, memory flat, and the next task answers", { timeout: 300000 }, async () => {
  const out = newDir("doors");
  const answers = join(out, "answers.txt");
  writeFileSync(answers, "");
  const relay = await startFakeRelay();
  const app = await started(new App({ env: { ...noProxy, QUORVEL_DIALOG_ANSWERS: answers } }));
  const pid = app.pid();
  try {
    await pauseAutomation(app);
    await editNative(app, (d) => d.getMap("relay").set("url", relay.url));
    const before = residentMiB(pid);
    for (const door of doors) {
      for (const [kind, make] of kinds) {
        const what = `${door.command}, ${kind}`;
        const chosen = join(out, door.file);
        rmSync(chosen, { force: true });
        make(chosen);
        const made = lstatSync(chosen);
        writeFileSync(answers, (door.command === "auto_import_file" ? JSON.stringify([chosen]) : chosen) + "\n");
        const r = await answerWithin(app.invoke(door.command, door.args ?? {}));
        if (door.command === "auto_import_file") assert.deepEqual(r, { ok: true, value: [{ file: door.file, error: door.refusal(chosen) }] }, what);
        else assert.deepEqual(r, { ok: false, error: door.refusal(chosen) }, what);
        assert.ok(residentMiB(pid) < before + 100, `${what}: ${residentMiB(pid)} MiB, ${before} MiB at the start`);
        // Left as it was.
        const after = lstatSync(chosen);
        assert.equal(after.ino, made.ino, what);
        assert.equal(after.mode, made.mode, what);
        // A task command of the common workers answers right after.
        const exchange = await answerWithin(app.invoke("relay_request", register));
        assert.equal(exchange.ok, true, `${what}: ${JSON.stringify(exchange)}`);
        assert.equal(exchange.value.status, 200, what);
      }
    }
    assert.equal(relay.core.requests.length, doors.length * kinds.length);
    // And a choice of a regular file still works at every door that writes.
    writeFileSync(answers, join(out, "ensuite.ydoc") + "\n");
    assert.deepEqual(await answerWithin(app.invoke("backup_export", {})), { ok: true, value: join(out, "ensuite.ydoc") });
  } finally {
    await stopAndEnd(app, pid);
    await relay.close();
  }
});

test("in Réglages a FIFO chosen to restore is refused and the button answers again; an export onto /dev/null is never said saved", { timeout: 180000 }, async () => {
  const out = newDir("settings");
  const answers = join(out, "answers.txt");
  const fifo = join(out, "tube.ydoc");
  execFileSync("mkfifo", [fifo]);
  const good = join(out, "copie.ydoc");
  const devNull = join(out, "nulle.ydoc");
  symlinkSync("/dev/null", devNull);
  const list = join(out, "personnes.csv");
  symlinkSync("/dev/null", list);
  writeFileSync(answers, [fifo, good, devNull, list].join("\n") + "\n");
  const dataDir = newDir("settings-data");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("luc", { id: "luc", firstName: "Luc", lastName: "Morel", gender: "M", status: "publisher", privileges: [], active: true });
  });
  const app = await started(new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }));
  const pid = app.pid();
  const restoreDisabled = () =>
    app.exec("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Restaurer une sauvegarde').disabled");
  try {
    await pauseAutomation(app);
    await goTo(app, "Réglages");
    await clickText(app, "button", "Restaurer une sauvegarde");
    assert.equal(await app.waitFor(() => text(app, "[data-testid=backup-error]"), { timeout: 20000 }), cannotRead(fifo, NOT_REGULAR, restoreAdvice));
    await app.waitFor(async () => (await restoreDisabled()) === false);

    await clickText(app, "button", "Exporter une sauvegarde");
    await app.waitFor(async () => (await text(app, "[data-testid=backup-path]")) === `Sauvegarde enregistrée : ${good}`, { timeout: 20000 });
    await clickText(app, "button", "Exporter une sauvegarde");
    assert.equal(await app.waitFor(() => text(app, "[data-testid=backup-error]"), { timeout: 20000 }), cannotSave(devNull, NOT_REGULAR));
    // Nothing says saved: not this export, nor the one before it.
    assert.equal(await text(app, "[data-testid=backup-path]"), null);
    assert.ok(!(await text(app, "main")).includes("enregistrée"));
    assert.ok(lstatSync(devNull).isSymbolicLink());
    await app.exec("document.querySelector('[data-testid=backup-error]').scrollIntoView({ block: 'center' })");
    await app.screenshot("chosen-export-dev-null.png");

    // The people list exported onto /dev/null: the failure, not "Liste enregistrée".
    await goTo(app, "Personnes");
    const notice = () => app.exec("const e = document.querySelector('[data-testid=export-notice]'); return e ? [e.getAttribute('role'), e.textContent] : null");
    await clickText(app, "button", "Exporter");
    assert.deepEqual(await app.waitFor(notice, { timeout: 20000 }), ["alert", cannotSave(list, NOT_REGULAR)]);
    assert.ok(lstatSync(list).isSymbolicLink());
  } finally {
    await stopAndEnd(app, pid);
  }
});

test("automation-log.json replaced by a FIFO after the start: « Importer un EPUB » answers and the log is a file again", { timeout: 120000 }, async () => {
  const dataDir = newDir("log");
  const chosen = join(newDir("epub"), "mwb_F_202701.epub");
  writeFileSync(chosen, workbookEpub("202701"));
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, JSON.stringify([chosen]) + "\n");
  const app = await started(new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }));
  const pid = app.pid();
  const log = join(dataDir, "automation-log.json");
  try {
    await pauseAutomation(app);
    rmSync(log, { force: true });
    execFileSync("mkfifo", [log]);
    await goTo(app, "Publications");
    await clickText(app, "button", "Importer un EPUB");
    const lines = await app.waitFor(async () => {
      const l = await texts(app, "[data-testid=import-results] li");
      return l.length ? l : null;
    }, { timeout: 20000 });
    assert.deepEqual(lines, ["2 semaines importées depuis mwb_F_202701.epub"]);
    // The window still answers, and the log went to a file of its own.
    const state = await answerWithin(app.invoke("auto_state", {}));
    assert.equal(state.value.log[0].text, "Import manuel de mwb_F_202701.epub : 2 semaines");
    assert.ok(lstatSync(log).isFile());
    assert.equal(JSON.parse(readFileSync(log, "utf8"))[0].text, "Import manuel de mwb_F_202701.epub : 2 semaines");
  } finally {
    await stopAndEnd(app, pid);
  }
});

test("four file dialogs left open hold none of the workers: the relay exchange and a check still answer", { timeout: 120000 }, async () => {
  const relay = await startFakeRelay();
  // No answers file: the real dialogs open and stay open.
  const app = await started(new App({ env: { ...noProxy } }));
  const pid = app.pid();
  try {
    await pauseAutomation(app);
    await editNative(app, (d) => d.getMap("relay").set("url", relay.url));
    await callFromPage(
      app,
      ["backup_restore", "backup_export", "auto_import_file", "backup_restore"].map((name) => [name, {}]),
    );
    // The four dialogs are on screen: windows of the program titled "TVL",
    // of a dialog's size, beside its main window ("TVL — …").
    const dialogs = () =>
      windowsShown((l) => {
        const m = /^\s*0x[0-9a-f]+ "TVL": \("app\.quorvel\.meetings" "app\.quorvel\.meetings"\)\s+(\d+)x(\d+)/.exec(l);
        return m && Number(m[1]) >= 200 && Number(m[2]) >= 200;
      });
    await app.waitFor(() => dialogs() === 4, { timeout: 20000 });
    const exchange = await answerWithin(app.invoke("relay_request", register));
    assert.equal(exchange.ok, true, JSON.stringify(exchange));
    assert.equal(exchange.value.status, 200);
    assert.deepEqual(await answerWithin(app.invoke("auto_run", {})), { ok: true, value: null });
    assert.deepEqual(await app.exec("return window.__answers"), []);
  } finally {
    await killWithDialogsOpen(app, pid);
    await relay.close();
  }
});

test("the folder dialogs of creating and joining a space, left open, hold none of the sharing workers: a sync still answers", { timeout: 120000 }, async () => {
  // No answers file: the real dialogs open and stay open.
  const app = await started(new App({ env: { ...noProxy } }));
  const pid = app.pid();
  try {
    await pauseAutomation(app);
    await callFromPage(app, [
      ["sync_create", { req: { name: "Sud", passphrase: "Sable-Bleu-2024:ok" } }],
      ["sync_join", { passphrase: "Sable-Bleu-2024:ok" }],
      ["sync_create", { req: { name: "Nord", passphrase: "Sable-Bleu-2024:ok" } }],
      ["sync_join", { passphrase: "Sable-Bleu-2024:ok" }],
    ]);
    // As many folder dialogs on screen as the sharing workers.
    const dialogs = () => windowsShown((l) => /^\s*0x[0-9a-f]+ "Choisissez (un dossier synchronisé|le dossier « TVL)[^"]*": \("app\.quorvel\.meetings"/.test(l));
    await app.waitFor(() => dialogs() === 4, { timeout: 20000 });
    const sync = await answerWithin(app.invoke("sync_now", {}));
    assert.equal(sync.ok, true, JSON.stringify(sync));
    assert.equal(sync.value.configured, false, JSON.stringify(sync));
    assert.deepEqual(await app.exec("return window.__answers"), []);
  } finally {
    await killWithDialogsOpen(app, pid);
  }
});
