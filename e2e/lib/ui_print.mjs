// Helpers of the print tests: WebDriver clicks, waiting for the printed PDF,
// and reading it back with poppler.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, statSync } from "node:fs";
import { sleep } from "./app.mjs";

export async function find(app, using, value) {
  const el = await app.wd("POST", app.s("/element"), { using, value });
  return Object.values(el)[0];
}

// Waits for the element: a screen whose code is still arriving keeps the
// previous one drawn for a moment.
export async function click(app, using, value) {
  const id = await app.waitFor(() => find(app, using, value));
  await app.wd("POST", app.s(`/element/${id}/click`), {});
}

export const clickButton = (app, text) => click(app, "xpath", `//button[normalize-space(.)='${text}']`);

/** Chooses an option of a select by clicking it, as the user does. */
export const chooseOption = (app, label, value) => click(app, "css selector", `select[aria-label="${label}"] option[value="${value}"]`);

/**
 * Waits until the file exists, ends as a whole PDF does, and its size has
 * stayed the same for a while: a writer paused by a loaded machine leaves a
 * file that stays the same without its end.
 */
export async function waitForStableFile(path, { timeout = 60000, still = 1000 } = {}) {
  const end = Date.now() + timeout;
  let size = -1;
  let since = 0;
  for (;;) {
    if (existsSync(path)) {
      const now = statSync(path).size;
      if (now > 0 && now === size) {
        if (Date.now() - since >= still && readFileSync(path).subarray(-64).includes("%%EOF")) return now;
      } else {
        size = now;
        since = Date.now();
      }
    }
    if (Date.now() > end) throw new Error(`${path}: no stable file (size ${size})`);
    await sleep(200);
  }
}

export function pdfInfo(path) {
  const out = execFileSync("pdfinfo", [path]).toString();
  const pages = Number(/^Pages:\s+(\d+)/m.exec(out)?.[1]);
  const size = /^Page size:\s+(.*)$/m.exec(out)?.[1] ?? "";
  const title = /^Title:\s+(.*)$/m.exec(out)?.[1] ?? "";
  return { pages, size, title };
}

export function pdfText(path, page) {
  return execFileSync("pdftotext", ["-layout", "-f", String(page), "-l", String(page), path, "-"]).toString();
}

const entities = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const unescape = (text) => text.replace(/&(\w+);/g, (e, n) => entities[n] ?? e);

/** The words of a page as poppler finds them, with their boxes in points: a name cut at its hyphen would be two words. */
export function pdfWordBoxes(path, page) {
  const out = execFileSync("pdftotext", ["-bbox", "-f", String(page), "-l", String(page), path, "-"]).toString();
  return Array.from(out.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g), (m) => ({
    text: unescape(m[5]),
    xMin: Number(m[1]),
    yMin: Number(m[2]),
    xMax: Number(m[3]),
    yMax: Number(m[4]),
  }));
}

/** The words of a page as poppler finds them. */
export const pdfWords = (path, page) => new Set(pdfWordBoxes(path, page).map((w) => w.text));

/** The words of the text that poppler does not find whole in `words`. */
export const missingWords = (words, text) => text.split(" ").filter((w) => !words.has(w));

/** The fonts of one page as poppler lists them: name, whether embedded and whether it maps its glyphs back to text. */
export function pdfFonts(path, page) {
  const out = execFileSync("pdffonts", ["-f", String(page), "-l", String(page), path]).toString();
  // Two heading lines, then one font a line: name, type (may hold spaces), encoding, emb, sub, uni, object, id.
  return out
    .split("\n")
    .slice(2)
    .filter((line) => line.trim())
    .map((line) => {
      const fields = line.trim().split(/\s+/);
      return { name: fields[0], embedded: fields.at(-5) === "yes", unicode: fields.at(-3) === "yes" };
    });
}

/** The first page as RGB pixels (through a PPM file). */
export function pdfPixels(path, ppmBase, dpi = 60) {
  execFileSync("pdftoppm", ["-r", String(dpi), "-f", "1", "-l", "1", "-singlefile", path, ppmBase]);
  const data = readFileSync(ppmBase + ".ppm");
  // P6 header: magic, width, height, max value, each followed by white space.
  const fields = [];
  let i = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(data[i]))) i++;
    let start = i;
    while (!/\s/.test(String.fromCharCode(data[i]))) i++;
    fields.push(data.subarray(start, i).toString());
  }
  i++;
  return { width: Number(fields[1]), height: Number(fields[2]), rgb: data.subarray(i) };
}

/** How many pixels lie within `tolerance` of the colour on each channel. */
export function countColour({ rgb }, hex, tolerance = 12) {
  const [r, g, b] = [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16));
  let n = 0;
  for (let p = 0; p + 2 < rgb.length; p += 3) {
    if (Math.abs(rgb[p] - r) <= tolerance && Math.abs(rgb[p + 1] - g) <= tolerance && Math.abs(rgb[p + 2] - b) <= tolerance) n++;
  }
  return n;
}

// A German midweek programme of eight parts, for printouts in that language.
export const germanParts = [
  { n: 1, section: "treasures", kind: "talk", title: "Gottes Wort ist lebendig", minutes: 10 },
  { n: 2, section: "treasures", kind: "gems", title: "Nach geistigen Schätzen graben", minutes: 10 },
  { n: 3, section: "treasures", kind: "reading", title: "Bibellesung", minutes: 4 },
  { n: 4, section: "apply", kind: "student", title: "Ein Gespräch beginnen", minutes: 3 },
  { n: 5, section: "apply", kind: "student", title: "Interesse fördern", minutes: 4 },
  { n: 6, section: "apply", kind: "student", title: "Jünger machen", minutes: 5 },
  { n: 7, section: "living", kind: "living", title: "Örtliche Bedürfnisse", minutes: 15 },
  { n: 8, section: "living", kind: "cbs", title: "Versammlungsbibelstudium", minutes: 30 },
];

/** The Mondays of the current local month (ISO dates), which Imprimer shows at first. */
export function mondaysOfThisMonth(now = new Date()) {
  const pad = (n) => String(n).padStart(2, "0");
  const mondays = [];
  for (let day = 1; day <= 31; day++) {
    const d = new Date(Date.UTC(now.getFullYear(), now.getMonth(), day));
    if (d.getUTCMonth() !== now.getMonth()) break;
    if (d.getUTCDay() === 1) mondays.push(`${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`);
  }
  return mondays;
}
