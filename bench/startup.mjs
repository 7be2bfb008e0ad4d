// Start-up against its floor. The floor: a bare GTK window with one web view
// that loads a one-line page (bench/startup_bare_view.c), timed from spawn to
// its first painted frame. The program: timed from spawn until the page has
// applied doc_state and drawn the shell and the home screen, which then ask
// for the sharing status (nothing is drawn before the document is loaded).
// The two are started in turn, round after round, so that the machine's load
// weighs on both alike; the figures are medians.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { writeDoc } from "../e2e/lib/ydoc.mjs";

const BIN = process.env.QUORVEL_BIN ?? resolve("build/quorvel");
const BARE = resolve(process.env.BUILD ?? "build", "bench/startup_bare_view");
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);
const SIZES = (process.env.BENCH_ENTRIES ?? "0,20000,200000").split(",").map(Number);

// A document of `entries` values: 4 % people, 6 % weeks, 90 % assignments.
function makeDataDir(entries) {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-start-"));
  const file = join(dataDir, "congregation.ydoc");
  const people = Math.round(entries * 0.04);
  const weeks = Math.round(entries * 0.06);
  const assigned = entries - people - weeks;
  writeDoc(file, (d) => {
    const p = d.getMap("people");
    const w = d.getMap("programs");
    const a = d.getMap("assignments");
    for (let i = 0; i < people; i++)
      p.set(`p${i}`, { id: `p${i}`, firstName: `Prénom${i}`, lastName: `Nom${i}`, gender: i % 2 ? "M" : "F", active: true, updatedAt: 1765600000000 + i });
    for (let i = 0; i < weeks; i++)
      w.set(`w${i}`, { weekOf: `w${i}`, label: `Semaine ${i}`, source: "mwb_202701", songs: [1, 2, 3], updatedAt: 1765600000000 + i });
    for (let i = 0; i < assigned; i++)
      a.set(`w${i % weeks}|slot${i}`, { personId: `p${i % people}`, at: 1765600000000 + i, by: "Bench", auto: true });
  });
  return { dataDir, bytes: statSync(file).size };
}

// Spawns `bin` and resolves with the milliseconds until `done` matches its
// standard error stream.
function timeUntil(bin, env, done) {
  return new Promise((ok, fail) => {
    const t0 = performance.now();
    const child = spawn(bin, [], { env: { ...process.env, ...env } });
    let err = "";
    let finished = false;
    const timer = setTimeout(() => child.kill("SIGKILL"), 120000);
    child.stderr.on("data", (d) => {
      err += d;
      if (!finished && done.test(err)) {
        finished = true;
        const ms = performance.now() - t0;
        child.kill("SIGKILL");
        clearTimeout(timer);
        child.on("exit", () => ok(ms));
      }
    });
    child.on("exit", () => {
      clearTimeout(timer);
      if (!finished) fail(new Error(`${bin} ended early: ${err}`));
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;

// Without a GPU render node the program paints with WebKit's CPU painter
// (platform/painting.cpp); the bare view is then also timed that way, so that
// the ratio does not hide what the choice alone gains.
const withoutGpu = !(existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD")));
const cpuFloor = withoutGpu && !process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;

const docs = SIZES.map((entries) => ({ entries, ...makeDataDir(entries), times: [] }));
const bare = [];
const bareCpu = [];
for (let r = 0; r < ROUNDS; r++) {
  bare.push(await timeUntil(BARE, {}, /painted/));
  if (cpuFloor) bareCpu.push(await timeUntil(BARE, { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" }, /painted/));
  for (const doc of docs)
    doc.times.push(await timeUntil(BIN, { QUORVEL_DATA_DIR: doc.dataDir, QUORVEL_BENCH_TRACE: "1" }, /command sync_status/));
}

const floor = median(bare);
console.log(`start-up, spawn to a usable page, median of ${ROUNDS} alternated rounds`);
console.log(`  bare web view, one-line page: ${ms(floor)}  (all: ${bare.map(ms).join(", ")})`);
const cpu = cpuFloor ? median(bareCpu) : undefined;
if (cpu !== undefined)
  console.log(`  the same with CPU painting, as TVL paints without a GPU: ${ms(cpu)}  (all: ${bareCpu.map(ms).join(", ")})`);
for (const doc of docs) {
  const m = median(doc.times);
  console.log(
    `  TVL, ${doc.entries.toLocaleString("en")} entries (${(doc.bytes / 1e6).toFixed(2)} MB): ${ms(m)}, ` +
      `${(m / floor).toFixed(2)}× the bare view` +
      (cpu === undefined ? "" : `, ${(m / cpu).toFixed(2)}× with CPU painting`) +
      `  (all: ${doc.times.map(ms).join(", ")})`,
  );
  rmSync(doc.dataDir, { recursive: true, force: true });
}
