// Drives the real program: chooses a zip bomb in the people import several
// times and measures in the page the time from the file input's change to the
// message, and the longest gap between 10 ms timers of the page meanwhile.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { deflateRawSync, constants } from "node:zlib";
import { App } from "../e2e/lib/app.mjs";
import { clickButton, find, openPeople } from "../e2e/lib/ui_people.mjs";
import { chooseFile, importModules } from "../e2e/lib/ui_import.mjs";

const RUNS = Number(process.env.RUNS ?? 7);
const modules = await importModules();
const piece = deflateRawSync(Buffer.alloc(1024 * 1024, 0x20), { finishFlush: constants.Z_FULL_FLUSH });
const sheet = Buffer.concat([...Array.from({ length: 1536 }, () => piece), Buffer.from([0x03, 0x00])]);
const bytes = await modules.buildZip([{ name: "xl/worksheets/sheet1.xml", deflated: sheet }]);
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-bomb-"));
const file = join(dataDir, "personnes.xlsx");
writeFileSync(file, bytes);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.ceil(xs.length * 0.9) - 1];

const app = await new App({ dataDir }).start();
try {
  await openPeople(app);
  await clickButton(app, "Importer");
  // The same gap with nothing being read, for comparison on a busy machine.
  const idleGap = await app.execAsync(`
    const done = arguments[0];
    let gap = 0; let last = performance.now();
    const ticker = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 10);
    setTimeout(() => { clearInterval(ticker); done(gap); }, 2000);`);
  const refused = [];
  const gaps = [];
  for (let i = 0; i < RUNS; i++) {
    await find(app, "[role=dialog] [data-import-zone]");
    await app.exec(`
      window.__gap = 0; window.__t0 = undefined; window.__t1 = undefined;
      let last = performance.now();
      window.__ticker = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 10);
      document.querySelector("input[data-import-file]").addEventListener("change", () => { window.__t0 = performance.now(); }, { capture: true, once: true });
      new MutationObserver((_m, o) => {
        if (document.querySelector("[data-import-error]")) { window.__t1 = performance.now(); o.disconnect(); }
      }).observe(document.body, { childList: true, subtree: true });`);
    await chooseFile(app, file);
    const [t, gap, text] = await app.waitFor(
      () => app.exec(`if (window.__t1 === undefined) return null; clearInterval(window.__ticker);
        return [window.__t1 - window.__t0, window.__gap, document.querySelector("[data-import-error]").textContent]`),
      { timeout: 60000, interval: 20 },
    );
    if (text !== "Fichier Excel trop volumineux") throw new Error("unexpected message: " + text);
    refused.push(t);
    gaps.push(gap);
    await clickButton(app, "Fermer");
    await clickButton(app, "Importer");
  }
  console.log(`import_bomb_ui: ${(bytes.length / 1e6).toFixed(2)} MB file, sheet of 1.5 GiB, ${RUNS} runs; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  console.log(`  refused after: median ${median(refused).toFixed(0)} ms, p90 ${p90(refused).toFixed(0)} ms (target < 2000 ms)`);
  console.log(`  longest gap between page timers: median ${median(gaps).toFixed(0)} ms, p90 ${p90(gaps).toFixed(0)} ms (target < 100 ms)`);
  console.log(`  longest gap over 2 s of an idle page: ${idleGap.toFixed(0)} ms`);
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
