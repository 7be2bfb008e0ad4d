// Two computers of one space, each with its own local copy of the shared
// folder, and the test playing the synchronisation client between them: it
// copies each computer's sealed file to the other side, and can stop doing so
// for a while (a laptop without network, a paused client).
import { copyFileSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, started } from "./app.mjs";
import { seedSpace } from "./shared_space.mjs";
import { docState as docOf } from "./ui_planning.mjs";
import { editNative, loadDoc, mapJson, writeDoc } from "./ydoc.mjs";

export const DEVICE_A = "e2e0000000a1";
export const DEVICE_B = "e2e0000000b2";

// A space whose two members hold the same document (`fill`, written once and
// copied byte for byte), each with its own data folder and its own copy of
// the shared folder.
export function seedTwo(fill) {
  const seed = seedSpace(DEVICE_A);
  const folderB = join(seed.root, "cloud-b", "TVL – Essai");
  mkdirSync(join(folderB, "devices"), { recursive: true });
  copyFileSync(join(seed.space, "space.json"), join(folderB, "space.json"));
  const dataB = join(seed.root, "data-b");
  mkdirSync(dataB);
  const device = JSON.parse(readFileSync(join(seed.dataDir, "device.json"), "utf8"));
  device.deviceId = DEVICE_B;
  device.deviceName = "Poste B";
  device.sync.folder = folderB;
  writeFileSync(join(dataB, "device.json"), JSON.stringify(device));
  if (fill) {
    writeDoc(join(seed.dataDir, "congregation.ydoc"), fill);
    copyFileSync(join(seed.dataDir, "congregation.ydoc"), join(dataB, "congregation.ydoc"));
  }
  return { ...seed, folderA: seed.space, folderB, dataA: seed.dataDir, dataB };
}

const read = (path) => {
  try {
    return readFileSync(path);
  } catch {
    return null;
  }
};

// Puts a computer's own copy into the other side's folder when it differs
// there: the whole file, in place by a rename, as a synchronisation client
// does. Only the writer's side is the source: a copy never flows back onto
// the file its own program writes.
function carry(device, from, to) {
  const name = `${device}.qvk`;
  const bytes = read(join(from, "devices", name));
  if (!bytes) return false;
  const there = read(join(to, "devices", name));
  if (there && there.equals(bytes)) return false;
  const tmp = join(to, "devices", `.${name}.sync-tmp`);
  try {
    writeFileSync(tmp, bytes);
    renameSync(tmp, join(to, "devices", name));
    return true;
  } catch {
    rmSync(tmp, { force: true });
    return false;
  }
}

export class Mirror {
  constructor(seed, interval = 250) {
    this.seed = seed;
    this.paused = false;
    this.timer = setInterval(() => this.step(), interval);
  }
  step() {
    if (this.paused) return;
    carry(DEVICE_A, this.seed.folderA, this.seed.folderB);
    carry(DEVICE_B, this.seed.folderB, this.seed.folderA);
  }
  // Nothing crosses until resume().
  pause() {
    this.paused = true;
  }
  resume() {
    this.paused = false;
  }
  stop() {
    clearInterval(this.timer);
  }
}

export const appFor = (dataDir) => new App({ dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } });

export const startOn = (dataDir) => started(appFor(dataDir));

// The program's document as the page reads it.
export { docOf };

export const mapOf = async (app, map) => mapJson(await docOf(app), map);

// The map as last saved in `dataDir`; null while the file does not read.
export function savedMapOf(dataDir, map) {
  try {
    return mapJson(loadDoc(join(dataDir, "congregation.ydoc")), map);
  } catch {
    return null;
  }
}

// Changes one record as the page does: its current value with `change`
// applied, written whole.
export const editRecord = (app, map, key, change) =>
  editNative(app, (d) => {
    const m = d.getMap(map);
    const value = structuredClone(m.get(key) ?? {});
    change(value);
    m.set(key, value);
  });

// The merge notices on screen.
export const noticesShown = (app) =>
  app.exec("return [...document.querySelectorAll('[data-testid=merge-notice] p')].map((p) => p.textContent)");
