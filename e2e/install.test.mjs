// `make install` into a temporary DESTDIR: the tree the desktop reads, the
// installed program started once, and `make uninstall`.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { BIN, sleep } from "./lib/app.mjs";

const ROOT = resolve(new URL(".", import.meta.url).pathname, "..");
const BUILD = dirname(BIN);
const ID = "app.quorvel.meetings";
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

// The Makefile's own target, without rebuilding (the build is under test).
function make(target, vars) {
  const args = ["-C", ROOT, "-o", "build", target, `BUILD=${BUILD}`];
  for (const [k, v] of Object.entries(vars)) args.push(`${k}=${v}`);
  return execFileSync("make", args, { encoding: "utf8" });
}

// Each staged tree holds a copy of the program: removed after the test.
const tempDirs = [];
function tempDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}
after(() => {
  for (const dir of tempDirs) rmSync(dir, { recursive: true, force: true });
});

function pngSize(file) {
  const b = readFileSync(file);
  assert.equal(b.toString("latin1", 1, 4), "PNG", file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

function desktopEntry(file) {
  const entry = {};
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const m = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (m) entry[m[1]] = m[2];
  }
  return entry;
}

// Starts `bin` and resolves once the page has drawn its shell (the shell asks
// for the sharing status right after its first render).
function startUntilUsable(bin, dataDir) {
  const child = spawn(bin, [], {
    env: { ...process.env, QUORVEL_DATA_DIR: dataDir, QUORVEL_BENCH_TRACE: "1", QUORVEL_NO_KEYCHAIN: "1" },
  });
  const ready = new Promise((ok, fail) => {
    let err = "";
    const timer = setTimeout(() => fail(new Error("no usable page within 60 s: " + err)), 60000);
    child.stderr.on("data", (d) => {
      err += d;
      if (/command sync_status/.test(err)) {
        clearTimeout(timer);
        ok();
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`ended with ${code}: ${err}`));
    });
  });
  return { child, ready };
}

// The X window of class `cls` with its icon property, as the X server holds them.
function windowOfClass(cls) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const line = tree.split("\n").find((l) => l.includes(`("${cls}" "${cls}")`) && /\d+x\d+\+/.test(l));
  if (!line) return null;
  const id = line.trim().split(/\s+/)[0];
  const icon = execFileSync("xprop", ["-id", id, "_NET_WM_ICON"], { encoding: "utf8" });
  return { id, icon };
}

test("make install puts the program, its launcher entry, metadata and icons under PREFIX, and make uninstall removes them", async () => {
  // PREFIX honoured.
  const elsewhere = tempDir("quorvel-install-prefix-");
  make("install", { DESTDIR: elsewhere, PREFIX: "/opt/tvl" });
  assert.ok(statSync(join(elsewhere, "opt/tvl/bin/quorvel")).mode & 0o111);
  assert.ok(existsSync(join(elsewhere, `opt/tvl/share/applications/${ID}.desktop`)));

  // The default prefix.
  const dest = tempDir("quorvel-install-");
  make("install", { DESTDIR: dest });
  const prefix = join(dest, "usr/local");
  const exe = join(prefix, "bin/quorvel");
  assert.ok(statSync(exe).mode & 0o111, "the program is executable");
  for (const size of ICON_SIZES)
    assert.deepEqual(pngSize(join(prefix, `share/icons/hicolor/${size}x${size}/apps/${ID}.png`)), [size, size]);
  assert.match(readFileSync(join(prefix, `share/icons/hicolor/scalable/apps/${ID}.svg`), "utf8"), /<svg[\s>]/);
  const metainfo = readFileSync(join(prefix, `share/metainfo/${ID}.metainfo.xml`), "utf8");
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${ID}.desktop</launchable>`));

  const entry = desktopEntry(join(prefix, `share/applications/${ID}.desktop`));
  assert.equal(entry.Name, "TVL");
  assert.equal(entry.Comment, "Planning des réunions de semaine et de week-end");
  assert.equal(entry.Icon, ID);
  assert.equal(entry.Categories, "Office;Calendar;");
  assert.ok(existsSync(join(prefix, "bin", entry.Exec.split(" ")[0])), "Exec names the installed program");

  // The installed program starts, shows its page, and its window carries the
  // class that the entry's StartupWMClass names and the icon.
  const dataDir = tempDir("quorvel-install-data-");
  const { child, ready } = startUntilUsable(exe, dataDir);
  try {
    await ready;
    let win = null;
    for (let i = 0; i < 300 && !win; i++) {
      win = windowOfClass(entry.StartupWMClass);
      if (!win) await sleep(100);
    }
    assert.ok(win, `a window of class ${entry.StartupWMClass}`);
    const icons = [...win.icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => Number(m[1]));
    assert.deepEqual(
      icons.sort((a, b) => a - b),
      [16, 32, 48, 64, 128],
    );
  } finally {
    child.kill("SIGKILL");
  }

  // Uninstall removes every installed file.
  const manifest = readFileSync(join(BUILD, "install_manifest.txt"), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((f) => join(dest, f));
  assert.ok(manifest.includes(exe), "the manifest lists the installed files");
  make("uninstall", { DESTDIR: dest });
  for (const f of manifest) assert.ok(!existsSync(f), `${f} removed`);
});
