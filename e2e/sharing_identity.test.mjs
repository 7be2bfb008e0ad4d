// A data folder copied to a second computer shares its device id: both are
// told on Partage, and leaving then joining on one of them parts the two.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, started } from "./lib/app.mjs";
import { clickText, goTo, text } from "./lib/ui_home.mjs";
import { addPersonNatively, nativePeople, openSharingDialog, setPasswords } from "./lib/ui_sharing.mjs";

const PASS = "Cerisiers-Bleu-42:Matin";
const NOTICE = "[data-testid=shared-identity]";

const status = async (app) => (await app.invoke("sync_status", {})).value;
const deviceId = (dir) => JSON.parse(readFileSync(join(dir, "device.json"), "utf8")).deviceId;

const addPerson = addPersonNatively;
const people = nativePeople;

// Joins the space on the screen, as a user does.
async function joinSpace(app, answers, space) {
  writeFileSync(answers, space + "\n");
  await openSharingDialog(app, "Rejoindre un espace");
  await setPasswords(app, [PASS]);
  await clickText(app, "[role=dialog] button", "Choisir le dossier…");
  await app.waitFor(() => app.exec("return !document.querySelector('[role=dialog]')"), { timeout: 30000 });
}

test("a copied data folder is told on both computers, and leaving and joining on one parts them", { timeout: 240000 }, async () => {
  const root = mkdtempSync(join(tmpdir(), "quorvel-identity-"));
  const cloud = join(root, "cloud");
  mkdirSync(cloud);
  const space = join(cloud, "TVL – Mon assemblée");
  const answers = { a: join(root, "a.txt"), b: join(root, "b.txt") };
  const env = (who) => ({ QUORVEL_NO_KEYCHAIN: "1", QUORVEL_DIALOG_ANSWERS: answers[who] });
  const dataA = join(root, "a");
  const dataB = join(root, "b");
  let a = await started(new App({ dataDir: dataA, env: env("a") }));
  let b;
  try {
    await addPerson(a, "p1", "Anne");
    writeFileSync(answers.a, cloud + "\n");
    await openSharingDialog(a, "Créer un espace partagé");
    await setPasswords(a, [PASS, PASS]);
    await clickText(a, "[role=dialog] button", "Choisir le dossier…");
    await a.waitFor(() => text(a, "main")?.then((t) => t?.includes("Espace « Mon assemblée »")), { timeout: 30000 });
    await a.stop();
    // The whole data folder, device id and membership included.
    cpSync(dataA, dataB, { recursive: true });
    const shared = deviceId(dataA);
    assert.equal(deviceId(dataB), shared);
    a = await started(new App({ dataDir: dataA, env: env("a") }));
    b = await started(new App({ dataDir: dataB, env: env("b") }));
    for (const app of [a, b]) await app.waitFor(async () => typeof (await status(app)).lastPull === "number", { timeout: 30000 });

    // Only one of them edits: both are told all the same.
    await addPerson(a, "p2", "Alice");
    for (const app of [a, b]) {
      await app.waitFor(async () => (await status(app)).sharedIdentity === true, { timeout: 30000 });
      await goTo(app, "Partage");
      await app.waitFor(async () => (await text(app, NOTICE))?.includes("quittez l’espace sur l’un des deux, puis rejoignez-le"), { timeout: 30000 });
    }
    assert.equal(await a.exec(`return document.querySelectorAll('${NOTICE}').length`), 1);

    // The copy leaves and joins again: it takes a new id.
    await b.exec("window.confirm = () => true");
    await clickText(b, "button", "Quitter l’espace");
    await b.waitFor(() => text(b, "main").then((t) => t.includes("Rejoindre un espace")));
    const renewed = deviceId(dataB);
    assert.notEqual(renewed, shared);
    assert.match(renewed, /^[0-9a-f]{12}$/);
    await joinSpace(b, answers.b, space);
    await b.waitFor(() => existsSync(join(space, "devices", `${renewed}.qvk`)), { timeout: 30000 });
    assert.equal((await status(b)).sharedIdentity, false);
    await b.waitFor(() => text(b, "main").then((t) => t.includes("Espace « Mon assemblée »")), { timeout: 30000 });
    assert.equal(await b.exec(`return document.querySelectorAll('${NOTICE}').length`), 0);

    // The other one is no longer told, without a restart, and both are listed.
    await a.waitFor(async () => (await status(a)).sharedIdentity === false, { timeout: 30000 });
    await a.waitFor(() => a.exec(`return document.querySelectorAll('${NOTICE}').length === 0`), { timeout: 30000 });
    await a.waitFor(async () => (await status(a)).devices.map((d) => d.deviceId).includes(renewed), { timeout: 30000 });
    await addPerson(b, "p3", "Bruno");
    await a.waitFor(async () => (await people(a)).includes("p3"), { timeout: 30000 });
    assert.equal(deviceId(dataA), shared);
  } finally {
    if (b) await b.stop();
    await a.stop();
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  }
});
