// The library folder is always absolute, and an empty QUORVEL_DATA_DIR counts
// as unset: the program started from some folder writes nothing there, even
// when told an empty, relative or "." library folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";

const noProxy = { http_proxy: "", https_proxy: "", HTTP_PROXY: "", HTTPS_PROXY: "", ALL_PROXY: "", all_proxy: "" };
const refusedRelative = (dir) => `Le dossier des publications doit être un chemin complet, commençant par « / » (reçu : « ${dir} »)`;
const refusedEmpty = "Le dossier des publications ne peut pas être vide : choisissez un dossier";

let app, root, home, cwd, dataDir, answers;

// Every path under `dir`, relative to it.
function listing(dir) {
  return readdirSync(dir, { recursive: true }).map(String).sort();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quorvel-e2e-folders-"));
  home = join(root, "home");
  cwd = join(root, "started-here");
  mkdirSync(cwd, { recursive: true });
  writeFileSync(join(cwd, "already-here.txt"), "x");
  dataDir = join(home, ".local", "share", "app.quorvel.meetings");
  mkdirSync(dataDir, { recursive: true });
  // A device.json whose library folder is relative, as a hand edit could leave it.
  writeFileSync(
    join(dataDir, "device.json"),
    JSON.stringify({ deviceId: "0123456789ab", deviceName: "Test", userName: "", automation: { enabled: false, formats: ["EPUB"], libraryDir: ".", monthsAhead: 0, autoImport: true, intervalHours: 6 } }),
  );
  answers = join(root, "answers.txt");
  writeFileSync(answers, "");
  app = new App({
    dataDir: "",
    cwd,
    // A source on a loopback port where nobody answers: the checks run, and
    // the folder refuses each item before any request.
    env: { ...noProxy, HOME: home, XDG_DATA_HOME: "", XDG_CONFIG_HOME: "", QUORVEL_DIALOG_ANSWERS: answers, QUORVEL_MEDIA_LINKS_URL: "http://127.0.0.1:9" },
  });
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
});

after(async () => {
  await app?.stop();
});

test("an empty QUORVEL_DATA_DIR is the per-user data folder; no folder given as relative is ever used", async () => {
  const before = listing(cwd);
  assert.deepEqual(before, ["already-here.txt"]);
  // The data went to the per-user folder.
  assert.ok(existsSync(join(dataDir, "congregation.ydoc")) || existsSync(join(dataDir, "device.json")));

  // A check with the relative folder of device.json fails each item, downloads nothing.
  assert.deepEqual(await app.invoke("auto_run", {}), { ok: true, value: null });
  const state = (await app.invoke("auto_state", {})).value;
  assert.ok(state.items.length > 0);
  for (const item of state.items) {
    assert.equal(item.status, "error");
    assert.equal(item.message, refusedRelative("."));
  }
  assert.equal(state.log[0].text, `Vérification terminée : ${state.items.length} ${state.items.length >= 2 ? "erreurs" : "erreur"}`);
  assert.equal(state.log[0].level, "error");
  assert.deepEqual(await app.invoke("auto_open_library", {}), { ok: false, error: refusedRelative(".") });

  // Settings and the folder dialog refuse empty, relative and "." folders.
  for (const [dir, text] of [["", refusedEmpty], ["Publications", refusedRelative("Publications")], [".", refusedRelative(".")], ["./lib", refusedRelative("./lib")]]) {
    assert.deepEqual(await app.invoke("auto_configure", { patch: { libraryDir: dir } }), { ok: false, error: text });
    if (dir !== "") {
      writeFileSync(answers, dir + "\n");
      assert.deepEqual(await app.invoke("auto_choose_library", {}), { ok: false, error: text });
    }
  }
  // Other settings still change with the stored folder as it is.
  assert.equal((await app.invoke("auto_configure", { patch: { monthsAhead: 1 } })).ok, true);
  const device = JSON.parse(readFileSync(join(dataDir, "device.json"), "utf8"));
  assert.equal(device.automation.libraryDir, ".");
  assert.equal(device.automation.monthsAhead, 1);

  // An absolute folder is taken.
  const chosen = join(root, "bibliothèque");
  writeFileSync(answers, chosen + "\n");
  assert.equal((await app.invoke("auto_choose_library", {})).value.config.libraryDir, chosen);

  await app.closeWindow();
  assert.deepEqual(listing(cwd), before);
});
