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

/** readImportFile, readXlsxRows, parseCsv, ... from ui/src/domain/import, the same code the web view runs. */
export async function importModules() {
  if (modules) return modules;
  const { build } = await import(pathToFileURL(join(ui, "node_modules/vite/dist/node/index.js")).href);
  const outDir = mkdtempSync(join(tmpdir(), "quorvel-import-modules-"));
  const entries = ["readImportFile", "xlsx", "zip", "parseCsv", "readImportRows", "planImport", "headers"];
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: Object.fromEntries(entries.map((e) => [e, join(ui, "src/domain/import", e + ".ts")])), formats: ["es"] },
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
