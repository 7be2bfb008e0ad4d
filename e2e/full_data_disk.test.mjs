// A data folder on a full or read-only disk: the close keeps the session's
// changes elsewhere, whether a signal or the window's « Quitter » ended the
// program, and the next start takes them back and says from where;
// « Exporter une sauvegarde » still writes the document held in memory, and
// an export that fails leaves the older export as it was.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, readdirSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { App, alive } from "./lib/app.mjs";
import { diskTestsUnavailable, kept, takenBack } from "./lib/disk_rights.mjs";
import { askClose, newDir, readLog } from "./lib/held_fields.mjs";
import { loadDoc, mapJson } from "./lib/ydoc.mjs";
import { goTo, leaveField, text, typeOver, waitSaved } from "./lib/ui_home.mjs";
import { clickButton } from "./lib/ui_people.mjs";

const UNSAVED = "Modifications non enregistrées";
const NAME = "[data-testid=congregation-name]";
const nameIn = (file) => mapJson(loadDoc(file), "settings").name;

// Writes a filler file until the disk says it is full.
function fill(dir) {
  const fd = openSync(join(dir, "filler"), "a");
  try {
    for (const size of [1 << 20, 4096]) {
      const block = Buffer.alloc(size, 120);
      for (;;) {
        try {
          writeSync(fd, block);
        } catch (e) {
          if (e.code !== "ENOSPC") throw e;
          break;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
}

async function typeUnsaved(app, name) {
  // The export's buttons are further down: the field back in sight.
  await app.exec("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })", [NAME]);
  await typeOver(app, NAME, name);
  await leaveField(app);
  await app.waitFor(async () => (await text(app, "[data-testid=status-save]")) === UNSAVED, { timeout: 30000 });
}

async function signalAndWait(app) {
  const pid = app.pid();
  process.kill(pid, "SIGTERM");
  await app.waitFor(() => !alive(pid), { timeout: 60000 }).catch(() => assert.fail("the program is still running"));
  await app.stop();
}

test("a full, then a read-only, then a full data folder again: the exports still write, and each close's changes, a signal's or the window's « Quitter », come back at the next start", { timeout: 300000 }, async (t) => {
  const unavailable = diskTestsUnavailable();
  if (unavailable) return t.skip(unavailable);
  const disk = newDir("full-disk");
  const aside = newDir("full-disk-aside");
  const state = join(aside, "state");
  const answers = join(aside, "answers.txt");
  const out = join(aside, "exports");
  mkdirSync(out);
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=48m", "tmpfs", disk]);
  const dataDir = join(disk, "data");
  const older = join(disk, "ancienne.ydoc");
  const env = { QUORVEL_DIALOG_ANSWERS: answers, XDG_STATE_HOME: state };
  let bound = false;
  let app;
  try {
    mkdirSync(dataDir);
    writeFileSync(answers, `${older}\n${join(out, "copie.ydoc")}\n${older}\n`);
    app = await new App({ dataDir, env }).start();
    await goTo(app, "Réglages");
    await typeOver(app, NAME, "Avant");
    await leaveField(app);
    await waitSaved(app, "settings", (m) => m.name === "Avant");
    // An export on the small disk while it has room: the older export.
    await clickButton(app, "Exporter une sauvegarde");
    await app.waitFor(async () => (await text(app, "[data-testid=backup-path]")) === `Sauvegarde enregistrée : ${older}`);
    assert.equal(nameIn(older), "Avant");

    fill(disk);
    await typeUnsaved(app, "Disque plein");
    // The way out: an export to a folder with room holds the change.
    await clickButton(app, "Exporter une sauvegarde");
    const copy = join(out, "copie.ydoc");
    await app.waitFor(async () => (await text(app, "[data-testid=backup-path]")) === `Sauvegarde enregistrée : ${copy}`, { timeout: 30000 });
    assert.equal(nameIn(copy), "Disque plein");
    // Over the older export on the full disk: refused, the older one whole.
    await clickButton(app, "Exporter une sauvegarde");
    const error = await app.waitFor(() => text(app, "[data-testid=backup-error]"), { timeout: 30000 });
    assert.ok(error.startsWith(`Impossible d’enregistrer « ancienne.ydoc » dans le dossier ${disk} : Disque plein`), error);
    assert.ok(!(await text(app, "main")).includes("enregistrée"));
    assert.equal(nameIn(older), "Avant");
    assert.deepEqual(readdirSync(disk).sort(), ["ancienne.ydoc", "data", "filler"]);

    await signalAndWait(app);
    assert.equal(nameIn(join(dataDir, "congregation.ydoc")), "Avant");
    const [rescue] = kept(state);
    assert.ok(rescue, "no rescue in the state folder");

    // Room again: the next start takes the change back and says from where.
    rmSync(join(disk, "filler"));
    app = await new App({ dataDir, env }).start();
    assert.equal(await app.waitFor(() => text(app, "[data-testid=start-notice]"), { timeout: 30000 }), takenBack(rescue));
    assert.equal(nameIn(join(dataDir, "congregation.ydoc")), "Disque plein");
    assert.deepEqual(kept(state), []);
    await clickButton(app, "Compris");

    // The same program, its data folder now read-only.
    execFileSync("mount", ["--bind", dataDir, dataDir]);
    bound = true;
    execFileSync("mount", ["-o", "remount,bind,ro", dataDir]);
    await goTo(app, "Réglages");
    await typeUnsaved(app, "Lecture seule");
    await signalAndWait(app);
    execFileSync("umount", [dataDir]);
    bound = false;
    const [again] = kept(state);
    assert.ok(again, "no rescue in the state folder");
    app = await new App({ dataDir, env }).start();
    assert.equal(await app.waitFor(() => text(app, "[data-testid=start-notice]"), { timeout: 30000 }), takenBack(again));
    assert.equal(nameIn(join(dataDir, "congregation.ydoc")), "Lecture seule");
    await clickButton(app, "Compris");

    // Full again, and the window's close answered « Quitter »: the question
    // says where the changes go, and they are there for the next start.
    await goTo(app, "Réglages");
    fill(disk);
    await typeUnsaved(app, "Quitter");
    writeFileSync(answers, "Quitter\n");
    const pid = app.pid();
    await askClose(app);
    await app.waitFor(() => !alive(pid), { timeout: 60000 }).catch(() => assert.fail("the program is still running after « Quitter »"));
    await app.stop();
    const asked = readLog(answers).filter((e) => e.kind === "question");
    assert.equal(asked.length, 1, JSON.stringify(asked));
    const said = asked[0].text.match(
      /^Les dernières modifications n’ont pas pu être enregistrées : (.+)\. En quittant, elles seront gardées dans « (.+) » pour le prochain démarrage\. Quitter quand même \?$/,
    );
    assert.ok(said, asked[0].text);
    assert.match(said[1], /Disque plein/);
    assert.deepEqual(asked[0].buttons, ["Annuler", "Quitter"]);
    const [quit] = kept(state);
    assert.equal(said[2], quit);
    assert.equal(nameIn(join(dataDir, "congregation.ydoc")), "Lecture seule");
    rmSync(join(disk, "filler"));
    app = await new App({ dataDir, env }).start();
    assert.equal(await app.waitFor(() => text(app, "[data-testid=start-notice]"), { timeout: 30000 }), takenBack(quit));
    assert.equal(nameIn(join(dataDir, "congregation.ydoc")), "Quitter");
    assert.deepEqual(kept(state), []);
  } finally {
    await app?.stop();
    if (bound) execFileSync("umount", ["-l", dataDir]);
    execFileSync("umount", ["-l", disk]);
    rmSync(disk, { recursive: true, force: true, maxRetries: 5 });
    rmSync(aside, { recursive: true, force: true, maxRetries: 5 });
  }
});
