// Drives the real program with outsized values: a CSV of one 15 MB cell
// chosen in the people import (from the file input's change to the painted
// preview), then 5,000 lines pasted into the paste list (from the text's
// input to the painted button) and added (from the click to the dialog's
// close). Measures in the page the time and the longest gap between 10 ms
// timers (its longest stall), and counts the people stored.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { clickButton, find, openPeople, savedPeople } from "../e2e/lib/ui_people.mjs";
import { chooseFile } from "../e2e/lib/ui_import.mjs";
import { arm, line, result } from "./lib/paint_clock.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const PASTED = 5000;
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-bounds-"));
const file = join(dataDir, "une-cellule.csv");
writeFileSync(file, `Prénom;Nom;Notes\r\nAnne;Roy;${"x".repeat(15 * 1024 * 1024)}\r\nLuc;Roy;court\r\n`);
const pasted = Array.from({ length: PASTED }, (_, i) => `Léa${i}; Morel; ${i % 2 ? "F; proclamatrice" : "M; ancien"}`).join("\n");

const app = await new App({ dataDir }).start();
try {
  await openPeople(app);
  await clickButton(app, "Importer");
  const cell = { times: [], gaps: [] };
  for (let run = 0; run < RUNS; run++) {
    await find(app, "[role=dialog] [data-import-zone]");
    await arm(app, "[data-import-preview][aria-busy=false], [data-import-error]");
    await chooseFile(app, file);
    const [t, gap] = await result(app);
    cell.times.push(t);
    cell.gaps.push(gap);
    await clickButton(app, "Autre fichier");
  }
  await clickButton(app, "Ou coller une simple liste de noms");
  const area = await find(app, "[role=dialog] textarea[aria-label=Liste]");
  const paste = { times: [], gaps: [] };
  for (let run = 0; run < RUNS; run++) {
    await app.exec(`const el = arguments[0];
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, "");
      el.dispatchEvent(new Event("input", { bubbles: true }));`, [area]);
    await app.waitFor(() => app.exec(`return document.querySelector("[data-paste-apply]")?.textContent === "Ajouter 0 personne"`));
    await arm(app, "[data-paste-apply]:not(:disabled)");
    await app.exec(`const [el, value] = arguments;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));`, [area, pasted]);
    const [t, gap] = await result(app);
    paste.times.push(t);
    paste.gaps.push(gap);
  }
  await find(app, "[role=dialog] button", `Ajouter ${PASTED} personnes`);
  await arm(app, "[role=dialog] textarea[aria-label=Liste]", true);
  await clickButton(app, `Ajouter ${PASTED} personnes`);
  const [addTime, addGap] = await result(app);
  const stored = Object.keys(await savedPeople(app, (m) => Object.keys(m).length >= PASTED)).length;
  console.log(`import_bounds_ui: ${RUNS} runs each; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  console.log("  " + line("a CSV of one 15 MB cell, to the preview", cell.times, cell.gaps));
  console.log("  " + line(`pasting ${PASTED} lines, to the button`, paste.times, paste.gaps));
  console.log(`  adding the ${PASTED} pasted people: ${addTime.toFixed(0)} ms, longest stall ${addGap.toFixed(0)} ms; ${stored} people stored`);
  console.log(`  targets: no stall over 200 ms; ${PASTED} people stored`);
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
