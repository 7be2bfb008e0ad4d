// Helpers of the people-import tests: the interface's own import modules,
// bundled for node from their TypeScript sources, and LibreOffice in headless
// mode to write files that nobody here wrote by hand.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const here = new URL(".", import.meta.url).pathname;
const ui = resolve(here, "../../ui");

let modules;

/** readImportFile, readXlsxRows, parseCsv, ... and the people export, the same code the web view runs. */
export async function importModules() {
  if (modules) return modules;
  const { build } = await import(pathToFileURL(join(ui, "node_modules/vite/dist/node/index.js")).href);
  const outDir = mkdtempSync(join(tmpdir(), "quorvel-import-modules-"));
  const entries = ["readImportFile", "xlsx", "zip", "parseCsv", "readImportRows", "planImport", "headers", "importLimits"];
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: {
        entry: {
          ...Object.fromEntries(entries.map((e) => [e, join(ui, "src/domain/import", e + ".ts")])),
          exportCsv: join(ui, "src/domain/people/exportCsv.ts"),
          testZip: join(ui, "src/domain/import/testZip.ts"),
          testOle: join(ui, "src/domain/import/testOle.ts"),
        },
        formats: ["es"],
      },
    },
  });
  const loaded = {};
  for (const file of readdirSync(outDir).filter((f) => /\.m?js$/.test(f))) {
    Object.assign(loaded, await import(pathToFileURL(join(outDir, file)).href));
  }
  modules = loaded;
  return modules;
}

/** Converts a file with LibreOffice in headless mode; answers the path written. */
export function soffice(input, convertTo, { infilter, outDir } = {}) {
  const out = outDir ?? mkdtempSync(join(tmpdir(), "quorvel-soffice-out-"));
  const profile = mkdtempSync(join(tmpdir(), "quorvel-soffice-profile-"));
  const args = [`-env:UserInstallation=${pathToFileURL(profile).href}`, "--headless", "--norestore"];
  if (infilter) args.push(`--infilter=${infilter}`);
  args.push("--convert-to", convertTo, "--outdir", out, input);
  execFileSync("soffice", args, { stdio: "pipe", timeout: 120000 });
  const written = readdirSync(out);
  if (written.length !== 1) throw new Error(`soffice wrote ${written.join(", ") || "nothing"}`);
  return join(out, written[0]);
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Finds one element by CSS once it exists (a hidden file input included). */
export function element(app, selector) {
  return app.waitFor(() => app.exec(`return document.querySelector(arguments[0]);`, [selector]));
}

/** Chooses a file in the import dialog through its file input, as the picker would. */
export async function chooseFile(app, path) {
  const input = await element(app, "[role=dialog] input[type=file][data-import-file]");
  await app.wd("POST", app.s(`/element/${input[ELEMENT]}/value`), { text: path });
}

/** Waits until the preview follows the mapping shown (the plan is made off the page's thread). */
export function planSettled(app) {
  return app.waitFor(() => app.exec(`return document.querySelector("[data-import-preview][aria-busy=false]") !== null`));
}

/** Picks a field for a column by clicking its option in the column's select. */
export async function mapColumn(app, column, field) {
  const option = await element(app, `select[data-import-column="${column}"] option[value="${field}"]`);
  const select = await element(app, `select[data-import-column="${column}"]`);
  await app.exec(`arguments[0].scrollIntoView({ block: "center" })`, [select]);
  await app.wd("POST", app.s(`/element/${select[ELEMENT]}/click`), {});
  await app.wd("POST", app.s(`/element/${option[ELEMENT]}/click`), {});
  await app.waitFor(() => app.exec(`return document.querySelector(arguments[0]).value === arguments[1]`, [`select[data-import-column="${column}"]`, field]));
  await planSettled(app);
}

/** The preview's counts by kind: {create, update, same, check} as shown. */
export function importCounts(app) {
  return app.exec(
    `return Object.fromEntries([...document.querySelectorAll("[data-import-count]")].map((e) => [e.dataset.importCount, e.textContent.trim()]));`,
  );
}

/**
 * Starts a heartbeat in the page: a 10 ms timer that records the longest gap
 * between its ticks, so a stall of the page's thread shows as a long gap.
 */
export function startHeartbeat(app) {
  return app.exec(`
    window.__beatGap = 0;
    let last = performance.now();
    window.__beat = setInterval(() => { const now = performance.now(); window.__beatGap = Math.max(window.__beatGap, now - last); last = now; }, 10);`);
}

/** Stops the heartbeat once two frames and a few ticks went by; answers the longest gap in ms. */
export function stopHeartbeat(app) {
  return app.execAsync(`
    const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
      clearInterval(window.__beat);
      done(window.__beatGap);
    }, 50)));`);
}

/** Waits for the preview or the file step's message; answers which one showed. */
export function importOutcome(app) {
  return app.waitFor(
    () => app.exec(`const error = document.querySelector("[data-import-error]");
      if (error) return { error: error.textContent };
      return document.querySelector("[data-import-preview][aria-busy=false]") ? { preview: true } : null;`),
    { timeout: 60000, interval: 50 },
  );
}

/**
 * Holds back the next file chosen in the import dialog, runs `change` on the
 * disk, then hands the held file to the drop zone: the file as chosen (its
 * size taken at the choice, as a page's own handler would), read after it
 * changed.
 */
export async function chooseThenChange(app, path, change) {
  await app.exec(`window.__held = undefined;
    window.addEventListener("change", (e) => {
      const file = e.target.files[0];
      window.__heldSize = file.size;
      window.__held = file;
      e.stopImmediatePropagation();
    }, { capture: true, once: true });`);
  await chooseFile(app, path);
  await app.waitFor(() => app.exec(`return window.__held !== undefined`));
  await change();
  await app.exec(
    `const dt = new DataTransfer();
     dt.items.add(window.__held);
     const zone = document.querySelector("[data-import-zone]");
     zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));`,
  );
}
