// Drives the real program: 800 people with absences and five years of full
// weeks, then types search texts key by key and measures, in the page,
// the time from keydown to the frame painted after the grid shows the result.
import { mkdtempSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { find, openPeople } from "../e2e/lib/ui_people.mjs";
import { addWeeks, mondayOf } from "../e2e/lib/ui_planning.mjs";
import { parts, slotKeys } from "./lib/full_weeks.mjs";
import { typeTimed } from "./lib/keystrokes.mjs";

const firstNames = ["Jean", "Marie", "Luc", "Anne", "Paul", "Léa", "Marc", "Chloé", "Hugo", "Élise", "Noé", "Sarah", "Louis", "Inès", "Tom", "Zoé"];
const lastNames = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand", "Leroy", "Moreau", "Simon", "Laurent",
  "Lefebvre", "Michel", "Garcia", "David", "Bertrand", "Roux", "Vincent", "Fournier", "Morel", "Girard", "André", "Mercier", "Dupont"];

const today = mondayOf();
const first = addWeeks(today, -52 * 5);
const weeks = Array.from({ length: 52 * 5 + 9 }, (_, i) => addWeeks(first, i));

const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-people-"));
writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
  const people = d.getMap("people");
  const assignments = d.getMap("assignments");
  for (let i = 0; i < 800; i++) {
    const id = `p${String(i).padStart(15, "0")}`;
    people.set(id, {
      id,
      firstName: firstNames[i % firstNames.length],
      lastName: `${lastNames[(i * 7) % lastNames.length]}${i >= lastNames.length ? " " + Math.floor(i / lastNames.length) : ""}`,
      gender: i % 2 ? "F" : "M",
      status: ["publisher", "elder", "ms", "unbaptized"][i % 4],
      privileges: ["prayer", "bibleReading"],
      active: i % 10 !== 0,
      away: [{ from: "2030-01-01", to: "2030-01-10" }],
    });
  }
  // Five years of full weeks up to today, and the coming weeks.
  const programs = d.getMap("programs");
  let n = 0;
  for (const w of weeks) {
    programs.set(w, { weekOf: w, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [1, 2, 3], parts }, weekend: { talkTitle: "Titre" } });
    for (const key of slotKeys) assignments.set(`${w}|${key}`, { personId: `p${String(n++ % 800).padStart(15, "0")}`, at: 1, by: "" });
  }
});

const app = await new App({ dataDir }).start();
try {
  await openPeople(app);
  const input = await find(app, "[data-people-search]");
  await app.waitFor(() => app.exec(`return document.querySelector("[data-people-grid]")?.dataset.count === "720"`));
  await app.exec(`
    window.__latencies = [];
    const input = document.querySelector("[data-people-search]");
    const grid = document.querySelector("[data-people-grid]");
    input.addEventListener("keydown", () => {
      const t0 = performance.now();
      const check = () => {
        if (grid.dataset.search === input.value && input.value !== window.__before) {
          // One more frame: the one that paints this state.
          requestAnimationFrame(() => window.__latencies.push(performance.now() - t0));
        } else requestAnimationFrame(check);
      };
      window.__before = input.value;
      requestAnimationFrame(check);
    }, true);
  `);
  const keys = [..."mar", "\uE003", "\uE003", "\uE003", ..."dupont", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", ..."lea", "\uE003", "\uE003", "\uE003", ..."e"];
  await typeTimed(app, input, keys);
  // The same change made by the page itself (no key events): the interface's own share.
  const direct = await app.execAsync(`
    const done = arguments[0];
    const input = document.querySelector("[data-people-search]");
    const grid = document.querySelector("[data-people-grid]");
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const texts = ["m", "ma", "mar", "mart", "marti", "martin", "marti", "mart", "mar", "ma", "m", "", "d", "du", "dup", "dupo", "dupon", "dupont", "", "l", "le", "lea", "le", "l", ""];
    const out = [];
    const one = (i) => {
      if (i === texts.length) return done(out);
      const t0 = performance.now();
      setter.call(input, texts[i]);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      const check = () => {
        if (grid.dataset.search === texts[i]) requestAnimationFrame(() => { out.push(performance.now() - t0); setTimeout(() => one(i + 1), 30); });
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    };
    one(0);`);
  direct.sort((a, b) => a - b);

  // The page's own pace with nothing to do: from a timer to the next painted frame.
  const idle = await app.execAsync(`
    const done = arguments[0];
    const out = [];
    const one = () => {
      const t0 = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => {
        out.push(performance.now() - t0);
        if (out.length < 25) setTimeout(one, 30); else done(out);
      }));
    };
    one();`);
  idle.sort((a, b) => a - b);
  const lat = (await app.exec("return window.__latencies")).sort((a, b) => a - b);
  const mean = lat.reduce((a, b) => a + b, 0) / lat.length;
  const pct = (p) => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
  console.log(`people_ui: 800 people, ${weeks.length} weeks of ${slotKeys.length} slots, ${lat.length} keystrokes in the search field; ` +
    `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  console.log(`  keydown to painted grid: mean ${mean.toFixed(1)} ms, median ${pct(0.5).toFixed(1)} ms, p90 ${pct(0.9).toFixed(1)} ms, max ${lat[lat.length - 1].toFixed(1)} ms (target < 50 ms)`);
  console.log(`  the same changes made in the page, without key events: median ${direct[12].toFixed(1)} ms, p90 ${direct[22].toFixed(1)} ms`);
  console.log(`  idle page, timer to the second painted frame: median ${idle[12].toFixed(1)} ms, p90 ${idle[22].toFixed(1)} ms`);
} finally {
  await app.stop();
}
