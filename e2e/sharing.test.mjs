import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { addPersonNatively, nativePeople, openSharingDialog, setPasswords } from "./lib/ui_sharing.mjs";
import { App, sleep, started } from "./lib/app.mjs";
import { Y, loadDoc, mapJson } from "./lib/ydoc.mjs";
import { clickText, goTo, text, typeOver } from "./lib/ui_home.mjs";
import { mergedFolder, readCopy, spaceKey } from "./lib/sharing_checker.mjs";

const PASS = "Cerisiers-Bleu-42:Matin";
const NEXT = "Nouvelle-Phrase-2025";

// A Secret Service of its own: a private session bus and an unlocked
// gnome-keyring on it. Null when the daemon cannot be started here.
function privateKeyring(home) {
  try {
    // No service activation on this bus: an early call would start a second,
    // locked keyring daemon that takes the name from ours and outlives the test.
    mkdirSync(home, { recursive: true });
    const conf = join(home, "bus.conf");
    writeFileSync(
      conf,
      '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>' +
        '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' +
        '<allow own="*"/></policy></busconfig>',
    );
    const address = execFileSync("dbus-daemon", [`--config-file=${conf}`, "--fork", "--print-address=1", "--print-pid=1"], {
      env: { ...process.env, HOME: home },
    })
      .toString()
      .trim()
      .split("\n");
    // Its own runtime folder too, so that it never hands its work to another daemon.
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_RUNTIME_DIR: home,
      DBUS_SESSION_BUS_ADDRESS: address[0],
    };
    mkdirSync(join(home, "data"), { recursive: true });
    // In the foreground, so that it can be ended with the test.
    const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env,
      stdio: ["pipe", "ignore", "ignore"],
    });
    daemon.stdin.end("e2e-login");
    // Ready once it owns the Secret Service name on the bus.
    for (let i = 0; i < 100; i++) {
      const owned = execFileSync("dbus-send", [
        `--bus=${address[0]}`,
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.secrets",
      ]).toString();
      if (owned.includes("boolean true")) break;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
    return { address: address[0], busPid: Number(address[1]), env, daemon };
  } catch {
    return null;
  }
}

const addPerson = addPersonNatively;
const people = nativePeople;

const status = async (app) => (await app.invoke("sync_status", {})).value;

test("three computers share one folder", { timeout: 900000 }, async () => {
  const root = mkdtempSync(join(tmpdir(), "quorvel-share-"));
  const cloud = join(root, "cloud");
  mkdirSync(cloud);
  const answers = { a: join(root, "a.txt"), b: join(root, "b.txt"), c: join(root, "c.txt") };
  const keyring = privateKeyring(join(root, "home-c"));
  const noKeychain = { QUORVEL_NO_KEYCHAIN: "1" };
  const a = await started(new App({ env: { ...noKeychain, QUORVEL_DIALOG_ANSWERS: answers.a } }));
  const b = await started(new App({ env: { ...noKeychain, QUORVEL_DIALOG_ANSWERS: answers.b } }));
  const cEnv = keyring
    ? { DBUS_SESSION_BUS_ADDRESS: keyring.address, QUORVEL_DIALOG_ANSWERS: answers.c }
    : { ...noKeychain, QUORVEL_DIALOG_ANSWERS: answers.c };
  let c = await started(new App({ env: cEnv }));
  const space = join(cloud, "TVL – Mon assemblée");
  try {
    // A creates the space on the screen.
    await addPerson(a, "pa", "Anne");
    writeFileSync(answers.a, cloud + "\n");
    await openSharingDialog(a, "Créer un espace partagé");
    await setPasswords(a, [PASS, PASS]);
    await clickText(a, "[role=dialog] button", "Choisir le dossier…");
    await a.waitFor(() => text(a, "main")?.then((t) => t?.includes("Espace « Mon assemblée »")), { timeout: 60000 });
    assert.ok(existsSync(join(space, "space.json")));
    assert.equal(readFileSync(join(space, "LISEZ-MOI.txt"), "utf8").split("\n").length, 3);
    const deviceA = JSON.parse(readFileSync(join(a.dataDir, "device.json"), "utf8"));
    assert.equal(deviceA.sync.keyProtected, false);
    assert.equal(deviceA.sync.key.length, 44);
    assert.ok(await a.waitFor(() => text(a, "main").then((t) => t.includes("Trousseau du système indisponible"))));

    // B tries a wrong passphrase: the dialog says so and device.json is untouched.
    const deviceB = readFileSync(join(b.dataDir, "device.json"));
    writeFileSync(answers.b, space + "\n");
    await openSharingDialog(b, "Rejoindre un espace");
    await setPasswords(b, ["Mauvaise-Phrase-1"]);
    await clickText(b, "[role=dialog] button", "Choisir le dossier…");
    await b.waitFor(() => text(b, "[role=dialog] [role=alert]").then((t) => t === "Phrase de passe incorrecte."), { timeout: 60000 });
    assert.deepEqual(readFileSync(join(b.dataDir, "device.json")), deviceB);
    writeFileSync(answers.b, space + "\n");
    await setPasswords(b, [PASS]);
    await clickText(b, "[role=dialog] button", "Choisir le dossier…");
    await b.waitFor(() => text(b, "main").then((t) => t.includes("Espace « Mon assemblée »")), { timeout: 60000 });
    assert.deepEqual(await people(b), ["pa"]);

    // C joins with the system keyring.
    writeFileSync(answers.c, space + "\n");
    await openSharingDialog(c, "Rejoindre un espace");
    await setPasswords(c, [PASS]);
    await clickText(c, "[role=dialog] button", "Choisir le dossier…");
    await c.waitFor(() => text(c, "main").then((t) => t.includes("Espace « Mon assemblée »")), { timeout: 60000 });
    const deviceC = JSON.parse(readFileSync(join(c.dataDir, "device.json"), "utf8"));
    if (keyring) {
      assert.equal(deviceC.sync.keyProtected, true);
      assert.equal(deviceC.sync.key, "");
    }

    // People added on each computer reach the others.
    await addPerson(b, "pb", "Bruno");
    await addPerson(c, "pc", "Chloé");
    const all = ["pa", "pb", "pc"];
    for (const app of [a, b, c])
      await app.waitFor(async () => JSON.stringify(await people(app)) === JSON.stringify(all), { timeout: 30000 });
    // The saved documents end equal.
    const saved = (app) => loadDoc(join(app.dataDir, "congregation.ydoc"));
    await a.waitFor(
      () => {
        const docs = [a, b, c].map(saved);
        const sv = docs.map((d) => Buffer.from(Y.encodeStateVector(d)).toString("hex"));
        return sv[0] === sv[1] && sv[1] === sv[2] && Object.keys(mapJson(docs[0], "people")).length === 3;
      },
      { timeout: 60000 },
    );
    // Another program opens the folder with the passphrase alone.
    const checked = mergedFolder(space, PASS);
    assert.deepEqual(Object.keys(mapJson(checked.doc, "people")).sort(), all);
    assert.equal(checked.copies.length, 3);
    const devices = (await status(a)).devices;
    assert.equal(devices.length, 3);
    assert.equal(devices.filter((d) => d.mine).length, 1);

    // A tampered copy is listed unreadable; the pull goes on.
    const cFile = join(space, "devices", `${deviceC.deviceId}.qvk`);
    const bytes = readFileSync(cFile);
    bytes[bytes.length - 1] ^= 1;
    writeFileSync(cFile, bytes);
    await a.waitFor(
      async () => {
        const s = await status(a);
        return s.error === null && s.devices.some((d) => d.error === "Illisible (autre phrase de passe ?)");
      },
      { timeout: 30000 },
    );
    await a.waitFor(() => text(a, "main").then((t) => t.includes("Illisible (autre phrase de passe ?)")));

    // A package exported on A is imported on B.
    const pkg = join(root, "tvl-paquet.qvk");
    writeFileSync(answers.a, pkg + "\n");
    await addPerson(a, "pp", "Paquet");
    await clickText(a, "button", "Exporter");
    await a.waitFor(() => existsSync(pkg));
    await sleep(200);
    const exported = readCopy(spaceKey(space, PASS), pkg);
    assert.deepEqual(Object.keys(exported), ["deviceId", "update"]);
    writeFileSync(answers.b, pkg + "\n");
    await clickText(b, "button", "Importer");
    await b.waitFor(async () => (await people(b)).includes("pp"), { timeout: 60000 });
    const bLog = readFileSync(answers.b + ".log", "utf8").trim().split("\n").map((l) => JSON.parse(l));
    assert.equal(bLog.at(-1).kind, "open");

    // C restarts without its keyring: its key cannot be read.
    if (keyring) {
      await c.closeWindow();
      await c.stop();
      c = await started(new App({ dataDir: c.dataDir, env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent", QUORVEL_DIALOG_ANSWERS: answers.c } }));
      const s = await status(c);
      assert.equal(s.configured, false);
      assert.match(s.error, /^Clé illisible : /);
      await goTo(c, "Partage");
      assert.ok((await text(c, "main")).includes("Créer un espace partagé"));
    }

    // A changes the passphrase: B shows the error card until it joins again.
    // The others' pushes (B's of the imported package) are let through
    // first: written after the change, a copy sealed with the old key would
    // still be in the folder.
    for (const other of [b, c]) {
      await other.waitFor(async () => {
        const s = await status(other);
        return !s.pending && s.runningSince == null;
      }, { timeout: 60000 });
    }
    await openSharingDialog(a, "Changer la phrase de passe");
    await setPasswords(a, [NEXT, NEXT]);
    await clickText(a, "[role=dialog] button", "Changer");
    await a.waitFor(() => a.exec("return !document.querySelector('[role=dialog]')"), { timeout: 60000 });
    assert.deepEqual(readdirSync(join(space, "devices")).filter((n) => n.endsWith(".qvk")), [`${deviceA.deviceId}.qvk`]);
    await b.waitFor(() => text(b, "main").then((t) => t.includes("La phrase de passe de l’espace a changé")), { timeout: 30000 });
    // The space view has no join button: B leaves, then joins with the new passphrase.
    await b.exec("window.confirm = () => true");
    await clickText(b, "button", "Quitter l’espace");
    await b.waitFor(() => text(b, "main").then((t) => t.includes("Rejoindre un espace")));
    writeFileSync(answers.b, space + "\n");
    await openSharingDialog(b, "Rejoindre un espace");
    await setPasswords(b, [NEXT]);
    await clickText(b, "[role=dialog] button", "Choisir le dossier…");
    await b.waitFor(() => b.exec("return !document.querySelector('[role=dialog]')"), { timeout: 60000 });
    await b.waitFor(async () => (await status(b)).error === null && (await status(b)).devices.length === 2, { timeout: 60000 });

    // A leaves: its copy stays in the folder, the screen offers to create or join.
    await a.exec("window.confirm = () => true");
    await clickText(a, "button", "Quitter l’espace");
    await a.waitFor(() => text(a, "main").then((t) => t.includes("Créer un espace partagé")));
    assert.equal(JSON.parse(readFileSync(join(a.dataDir, "device.json"), "utf8")).sync, undefined);
    assert.ok(existsSync(join(space, "devices", `${deviceA.deviceId}.qvk`)));
  } finally {
    for (const app of [a, b, c]) await app.stop();
    if (keyring) {
      keyring.daemon.kill("SIGTERM");
      try {
        process.kill(keyring.busPid);
      } catch {}
    }
  }
});
