// Drives the real program with outsized values: a CSV of one 15 MB cell
// chosen in the people import (from the file input's change to the painted
// preview), then 50,000 lines, a 50,000-row CSV export and 5,000 lines pasted
// into the paste list (from the text's input to the painted button), the
// 5,000 added (from the click to the dialog's close). Measures in the page
// the time and the longest gap between 10 ms timers (its longest stall), and
// counts the people stored.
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
const LARGE = 50000;
const pastedLine = (i) => `Léa${i}; Morel; ${i % 2 ? "F; proclamatrice" : "M; ancien"}`;
const pasted = Array.from({ length: PASTED }, (_, i) => pastedLine(i)).join("\n");
const pastedLarge = Array.from({ length: LARGE }, (_, i) => pastedLine(i)).join("\n");
const exportLarge = ["N°;Nom;Prénom;Sexe;Notes", ...Array.from({ length: LARGE }, (_, i) => `${i};Morel;Léa${i};F;"note ${i}, court"`)].join("\r\n");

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
  const setText = (value) =>
    app.exec(`const [el, value] = arguments;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));`, [area, value]);
  // A paste as the clipboard gives it: the box's own paste handler runs.
  const pasteEvent = (value) =>
    app.exec(`const [el, value] = arguments;
      el.focus();
      const data = new DataTransfer();
      data.setData("text/plain", value);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`, [area, value]);
  const pasteRuns = async (text, put = setText) => {
    const runs = { times: [], gaps: [] };
    for (let run = 0; run < RUNS; run++) {
      await setText("");
      await app.waitFor(() => app.exec(`return document.querySelector("[data-paste-apply]")?.textContent === "Ajouter 0 personne"`));
      await arm(app, "[data-paste-apply]:not(:disabled)");
      await put(text);
      const [t, gap] = await result(app);
      runs.times.push(t);
      runs.gaps.push(gap);
    }
    return runs;
  };
  const large = await pasteRuns(pastedLarge, pasteEvent);
  const boxLines = await app.exec(`return arguments[0].value.split("\\n").length - 1`, [area]);
  const largeExport = await pasteRuns(exportLarge, pasteEvent);
  const largeBox = await pasteRuns(pastedLarge);
  const paste = await pasteRuns(pasted);
  await find(app, "[role=dialog] button", `Ajouter ${PASTED} personnes`);
  await arm(app, "[role=dialog] textarea[aria-label=Liste]", true);
  await clickButton(app, `Ajouter ${PASTED} personnes`);
  const [addTime, addGap] = await result(app);
  const stored = Object.keys(await savedPeople(app, (m) => Object.keys(m).length >= PASTED)).length;
  console.log(`import_bounds_ui: ${RUNS} runs each; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  console.log("  " + line("a CSV of one 15 MB cell, to the preview", cell.times, cell.gaps));
  console.log("  " + line(`pasting ${PASTED} lines, to the button`, paste.times, paste.gaps));
  console.log("  " + line(`pasting ${LARGE} lines (${PASTED} read), to the button`, large.times, large.gaps));
  console.log("  " + line(`pasting a ${LARGE}-row CSV export with its title row, to the button`, largeExport.times, largeExport.gaps));
  console.log("  " + line(`${LARGE} lines set into the box whole (no paste event), to the button`, largeBox.times, largeBox.gaps));
  console.log(`  lines left in the box after a ${LARGE}-line paste: ${boxLines}`);
  console.log(`  adding the ${PASTED} pasted people: ${addTime.toFixed(0)} ms, longest stall ${addGap.toFixed(0)} ms; ${stored} people stored`);
  console.log(`  targets: no stall over 200 ms; ${PASTED} people stored`);
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
