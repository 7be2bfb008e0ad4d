// Drives the real program with large people lists: a 50,000-row CSV (6 MB)
// and a 5,000-row one. Measures in the page, from the file input's change to
// the painted preview (or refusal), the time and the longest gap between 10 ms
// timers of the page (its longest stall); then the same for importing the
// 5,000 rows, from the button's click to the painted success message.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { clickButton, find, openPeople } from "../e2e/lib/ui_people.mjs";
import { chooseFile } from "../e2e/lib/ui_import.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-large-import-"));
const listOf = (n) => {
  const lines = ["Prénom;Nom;Sexe;Statut;Naissance;Mobile;Groupe"];
  for (let i = 0; i < n; i++) {
    lines.push(`Jean${i};Martin-${i};${i % 2 ? "F" : "M"};Proclamateur;0${1 + (i % 9)}/03/19${50 + (i % 50)};06 ${String(i).padStart(8, "0")};Groupe ${i % 8}`);
  }
  const file = join(dataDir, `liste-${n}.csv`);
  writeFileSync(file, lines.join("\r\n") + "\r\n");
  return file;
};
const files = { 50000: listOf(50000), 5000: listOf(5000) };

// Arms a heartbeat and a clock on `event` at `target`; both stop at the
// frame painted once `selector` shows.
const arm = (app, event, target, selector) =>
  app.exec(
    `const [event, target, selector] = arguments;
     window.__result = undefined;
     window.__gap = 0;
     let last = performance.now();
     const ticker = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 10);
     const listener = (e) => {
       if (!e.target.matches(target)) return;
       document.removeEventListener(event, listener, true);
       const t0 = performance.now();
       const check = () => {
         if (document.querySelector(selector)) requestAnimationFrame(() => setTimeout(() => {
           clearInterval(ticker);
           window.__result = [performance.now() - t0, window.__gap];
         }, 20));
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);
     };
     document.addEventListener(event, listener, true);`,
    [event, target, selector],
  );
const result = (app) => app.waitFor(() => app.exec(`return window.__result ?? null`), { timeout: 120000, interval: 50 });
const shown = "[data-import-preview][aria-busy=false], [data-import-error]";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const max = (xs) => Math.max(...xs);

const app = await new App({ dataDir }).start();
try {
  await openPeople(app);
  await clickButton(app, "Importer");
  const report = [];
  for (const n of [50000, 5000]) {
    const times = [];
    const gaps = [];
    for (let run = 0; run < RUNS; run++) {
      await find(app, "[role=dialog] [data-import-zone]");
      await arm(app, "change", "input[data-import-file]", shown);
      await chooseFile(app, files[n]);
      const [t, gap] = await result(app);
      times.push(t);
      gaps.push(gap);
      await clickButton(app, "Autre fichier");
    }
    const summary = `${n} rows: preview after median ${median(times).toFixed(0)} ms (max ${max(times).toFixed(0)}), ` +
      `longest stall median ${median(gaps).toFixed(0)} ms (max ${max(gaps).toFixed(0)})`;
    report.push(summary);
  }
  // The 5,000 rows imported.
  await find(app, "[role=dialog] [data-import-zone]");
  await chooseFile(app, files[5000]);
  await find(app, "[data-import-preview][aria-busy=false]");
  await arm(app, "click", "[data-import-apply]", "[data-import-success]");
  await clickButton(app, "Importer (5000 nouvelles, 0 mise à jour)");
  const [t, gap] = await result(app);
  report.push(`importing 5000 rows: ${t.toFixed(0)} ms, longest stall ${gap.toFixed(0)} ms`);
  console.log(`import_large_ui: ${RUNS} runs each; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  for (const line of report) console.log("  " + line);
  console.log("  targets: longest stall under 200 ms from the choice of the 50,000-row file; 5,000-row preview within 1000 ms");
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
