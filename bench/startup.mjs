// Start-up with a 20,000-entry document: from launching the program until the
// page has applied doc_state and drawn the shell, which then asks for the
// sharing status (the shell draws nothing before the document is loaded).
import { spawn } from "node:child_process";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { writeDoc } from "../e2e/lib/ydoc.mjs";

const BIN = process.env.QUORVEL_BIN ?? resolve("build/quorvel");
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-start-"));
const file = join(dataDir, "congregation.ydoc");
const ENTRIES = Number(process.env.BENCH_ENTRIES ?? 20000);
writeDoc(file, (d) => {
  const people = d.getMap("people");
  const programs = d.getMap("programs");
  const assignments = d.getMap("assignments");
  if (ENTRIES === 0) return;
  for (let i = 0; i < 800; i++)
    people.set(`p${i}`, { id: `p${i}`, firstName: `Prénom${i}`, lastName: `Nom${i}`, gender: i % 2 ? "M" : "F", active: true, updatedAt: 1765600000000 + i });
  for (let i = 0; i < 1200; i++)
    programs.set(`w${i}`, { weekOf: `w${i}`, label: `Semaine ${i}`, source: "mwb_202701", songs: [1, 2, 3], updatedAt: 1765600000000 + i });
  for (let i = 0; i < 18000; i++)
    assignments.set(`w${i % 1200}|slot${i}`, { personId: `p${i % 800}`, at: 1765600000000 + i, by: "Bench", auto: true });
});

function once() {
  return new Promise((ok, fail) => {
    const t0 = performance.now();
    const child = spawn(BIN, [], { env: { ...process.env, QUORVEL_DATA_DIR: dataDir, QUORVEL_BENCH_TRACE: "1" } });
    let err = "";
    let docState = null;
    child.stderr.on("data", (d) => {
      err += d;
      if (docState === null && /command doc_state/.test(err)) docState = performance.now() - t0;
      if (/command sync_status/.test(err)) {
        const usable = performance.now() - t0;
        child.kill("SIGKILL");
        ok({ docState, usable });
      }
    });
    child.on("exit", () => fail(new Error("exited early: " + err)));
    setTimeout(() => child.kill("SIGKILL"), 20000);
  });
}

const runs = [];
for (let r = 0; r < 7; r++) runs.push(await once());
runs.sort((a, b) => a.usable - b.usable);
const mid = runs[Math.floor(runs.length / 2)];
console.log(`document: ${ENTRIES} entries, ${statSync(file).size} bytes`);
console.log(`start-up (median of ${runs.length}): doc_state asked at ${mid.docState.toFixed(0)} ms, page usable at ${mid.usable.toFixed(0)} ms`);
console.log(`all runs, usable: ${runs.map((x) => x.usable.toFixed(0)).join(", ")} ms`);
