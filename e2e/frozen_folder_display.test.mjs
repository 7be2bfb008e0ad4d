// One program whose data folder is a filesystem of its own (a loop-mounted
// ext4 image) that the tests freeze, as a disk or a network mount that stops
// answering, and whose web view's process the tests kill, as a crash or the
// memory killer would. Needs root (mount, fsfreeze): skipped without it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, alive, started } from "./lib/app.mjs";
import { diskTestsUnavailable, kept, takenBack } from "./lib/disk_rights.mjs";
import { loadDoc, mapJson } from "./lib/ydoc.mjs";
import { startFakeRelay } from "./lib/fake_relay.mjs";
import { awayItem, idle, inbox, inSettings, seeded, summary, syncButton, validRequest } from "./lib/relay_inbox_seed.mjs";

const root = mkdtempSync(join(tmpdir(), "quorvel-frozen-"));
const dataDir = join(root, "data");
const answers = join(root, "answers");
let mounted = false;
let frozen = false;
let relay;
let app;
let secrets;
let unavailable = diskTestsUnavailable(["mount", "umount", "mkfs.ext4", "fsfreeze", "truncate"]);

const freeze = () => {
  execFileSync("fsfreeze", ["-f", dataDir]);
  frozen = true;
};
const thaw = () => {
  if (!frozen) return;
  execFileSync("fsfreeze", ["-u", dataDir]);
  frozen = false;
};

before(async () => {
  if (unavailable) return;
  const image = join(root, "disk.img");
  execFileSync("truncate", ["-s", "64M", image]);
  execFileSync("mkfs.ext4", ["-q", "-F", image]);
  mkdirSync(dataDir);
  try {
    execFileSync("mount", ["-o", "loop", image, dataDir], { stdio: "pipe" });
  } catch (e) {
    // Mounting allowed, but no loop device (a container).
    unavailable = `a loop mount is not possible here: ${String(e.stderr ?? e.message).trim()}`;
    return;
  }
  mounted = true;
  // The web view's own storage stays off the frozen disk: only the program's
  // writes are held, not the page's.
  mkdirSync(join(root, "webview"));
  symlinkSync(join(root, "webview"), join(dataDir, "webview"));
  writeFileSync(answers, "");
  relay = await startFakeRelay();
  ({ secrets } = seeded(relay, [], dataDir));
  app = new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } });
  await inSettings(app);
  await idle(app, 60000);
});

after(async () => {
  if (unavailable) return rmSync(root, { recursive: true, force: true });
  // A program held by a frozen disk cannot even be killed: thaw first.
  try {
    thaw();
  } catch {}
  await app?.stop();
  await relay?.close();
  if (mounted) {
    for (let i = 0; i < 50; i++) {
      try {
        execFileSync("umount", [dataDir]);
        break;
      } catch {
        await new Promise((r) => setTimeout(r, 200));
      }
    }
  }
  rmSync(root, { recursive: true, force: true });
});

const acknowledgements = () => relay.core.requests.filter((r) => r.method === "DELETE" && r.path.includes("/inbox/")).length;
const onDisk = (name) => mapJson(loadDoc(join(dataDir, "congregation.ydoc")), name);

// The program's web processes (children of the program).
function webProcesses() {
  try {
    return execFileSync("pgrep", ["-P", String(app.pid()), "-f", "WebKitWebProcess"])
      .toString()
      .trim()
      .split("\n")
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

const killWebProcess = () => {
  const pids = webProcesses();
  assert.ok(pids.length > 0, "no web process to kill");
  for (const pid of pids) process.kill(pid, "SIGKILL");
  return pids;
};

const questions = () =>
  existsSync(`${answers}.log`)
    ? readFileSync(`${answers}.log`, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l))
        .filter((d) => d.kind === "question")
    : [];

const approvalSwitch = "document.querySelector('[data-testid=phone-app-card] [role=switch]')";

test("the data folder frozen during a relay run: the run ends within the save's bound telling that saving waits, nothing acknowledged; after the thaw every request recorded once", async (t) => {
  if (unavailable) return t.skip(unavailable);
  inbox(relay).push(validRequest(secrets));
  const acked = acknowledgements();
  freeze();
  try {
    await app.exec(`${syncButton}.click()`);
    // Bounds of a hang: the save's own is 20 s.
    const told = await app.waitFor(
      async () => {
        const text = await summary(app);
        return text?.startsWith("Enregistrement en attente") ? text : null;
      },
      { timeout: 90000, interval: 250 },
    );
    assert.equal(
      told,
      "Enregistrement en attente : le dossier des données ne répond pas depuis 20 s ; les demandes seront confirmées au prochain échange",
    );
    await idle(app, 30000);
    assert.equal(acknowledgements(), acked);
    assert.equal(inbox(relay).length, 1);
  } finally {
    thaw();
  }
  await app.exec(`${syncButton}.click()`);
  await app.waitFor(() => inbox(relay).length === 0, { timeout: 90000, interval: 250 });
  await app.waitFor(async () => /dernier échange/.test((await summary(app)) ?? ""), { timeout: 60000, interval: 250 });
  const requests = await app.waitFor(() => {
    const r = onDisk("requests");
    return r.valid ? r : null;
  });
  assert.deepEqual(Object.keys(requests), ["valid"]);
  assert.equal(requests.valid.status, "applied");
  assert.equal(acknowledgements(), acked + 1);
});

// WebDriver ends its session when the page's process dies: from here on, the
// page is seen through what it does (its relay exchange, its writes).
test("the web view's process killed while a save is in flight: the program loads the interface again, which works from the document, and nothing sent before is lost", async (t) => {
  if (unavailable) return t.skip(unavailable);
  const pid = app.pid();
  freeze();
  try {
    // An edit the page sends at once, and a save in flight that the frozen
    // disk holds past the page's end.
    await app.exec(`${approvalSwitch}.click()`);
    await app.exec(`fetch("ipc://localhost/doc_save", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }); return true;`);
    await app.waitFor(() => app.exec(`return ${approvalSwitch}.getAttribute("aria-checked") === "true"`));
    const killed = killWebProcess();
    await app.waitFor(() => webProcesses().length > 0 && webProcesses().every((p) => !killed.includes(p)), { timeout: 60000, interval: 200 });
    assert.ok(alive(pid));
  } finally {
    thaw();
  }
  // A phone's request waiting at the relay: the interface loaded again reads
  // the relay's settings from the document and runs its first exchange.
  inbox(relay).push(awayItem(secrets, "anne", "after-crash"));
  await app.waitFor(() => inbox(relay).length === 0, { timeout: 120000, interval: 250 });
  const requests = onDisk("requests");
  assert.deepEqual(Object.keys(requests).sort(), ["after-crash", "valid"]);
  assert.equal(onDisk("settings").awayApproval, true);
  assert.ok(alive(pid));
});

test("the page's process ends again soon after: the user is offered to quit, and quitting leaves the document whole", async (t) => {
  if (unavailable) return t.skip(unavailable);
  const pid = app.pid();
  const asked = questions().length;
  appendFileSync(answers, "Quitter\n");
  for (let kills = 0; questions().length === asked && kills < 4; kills++) {
    const before = webProcesses();
    for (const p of before) process.kill(p, "SIGKILL");
    // A new web process, or the question.
    await app.waitFor(() => questions().length > asked || (webProcesses().length > 0 && webProcesses().every((p) => !before.includes(p))), {
      timeout: 60000,
      interval: 100,
    });
  }
  const question = questions().at(-1);
  assert.match(question.text, /s’est arrêté deux fois/);
  assert.deepEqual(question.buttons, ["Recharger l’affichage", "Quitter"]);
  await app.waitFor(() => !alive(pid), { timeout: 60000, interval: 200 });
  assert.deepEqual(Object.keys(onDisk("requests")).sort(), ["after-crash", "valid"]);
  assert.equal(onDisk("settings").awayApproval, true);
});

test("the data folder frozen, then a logout: the close keeps the change in the state folder without waiting on the frozen disk, and the next start takes it back", async (t) => {
  if (unavailable) return t.skip(unavailable);
  await app?.stop();
  const state = join(root, "state");
  const env = { QUORVEL_DIALOG_ANSWERS: answers, XDG_STATE_HOME: state };
  app = new App({ dataDir, env });
  await inSettings(app);
  await idle(app, 60000);
  const pid = app.pid();
  const approval = () => app.exec(`return ${approvalSwitch}.getAttribute("aria-checked")`);
  const before = await approval();
  freeze();
  let rescue;
  try {
    await app.exec(`${approvalSwitch}.click()`);
    await app.waitFor(async () => (await approval()) !== before);
    process.kill(pid, "SIGTERM");
    // A hang bound: the close's own wait for the save is 5 s.
    rescue = await app.waitFor(() => kept(state)[0], { timeout: 60000, interval: 200 });
    assert.equal(String(mapJson(loadDoc(rescue), "settings").awayApproval), String(before !== "true"));
    assert.equal(String(onDisk("settings").awayApproval ?? false), before);
  } finally {
    thaw();
  }
  await app.waitFor(() => !alive(pid), { timeout: 60000, interval: 200 });
  await app.stop();
  app = await started(new App({ dataDir, env }));
  assert.equal(await app.waitFor(() => app.exec("return document.querySelector('[data-testid=start-notice]')?.textContent"), { timeout: 30000 }), takenBack(rescue));
  assert.equal(String(onDisk("settings").awayApproval), String(before !== "true"));
  assert.deepEqual(kept(state), []);
});
