// Drives the real program: 800 people with absences and a year of
// assignments, then types search texts key by key and measures, in the page,
// the time from keydown to the frame painted after the grid shows the result.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { find, openPeople } from "../e2e/lib/ui_people.mjs";

const firstNames = ["Jean", "Marie", "Luc", "Anne", "Paul", "Léa", "Marc", "Chloé", "Hugo", "Élise", "Noé", "Sarah", "Louis", "Inès", "Tom", "Zoé"];
const lastNames = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand", "Leroy", "Moreau", "Simon", "Laurent",
  "Lefebvre", "Michel", "Garcia", "David", "Bertrand", "Roux", "Vincent", "Fournier", "Morel", "Girard", "André", "Mercier", "Dupont"];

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
  for (let w = 0; w < 52; w++) {
    const week = new Date(Date.UTC(2029, 0, 1 + 7 * w)).toISOString().slice(0, 10);
    for (let s = 1; s <= 4; s++) assignments.set(`${week}|du.mic${s > 2 ? 2 : 1}${s}`, { personId: `p${String((w * 4 + s) % 800).padStart(15, "0")}`, at: 1, by: "" });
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
  const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
  const keys = [..."mar", "\uE003", "\uE003", "\uE003", ..."dupont", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", ..."lea", "\uE003", "\uE003", "\uE003", ..."e"];
  let sent = 0;
  for (const key of keys) {
    await app.wd("POST", app.s(`/element/${input[ELEMENT]}/value`), { text: key });
    sent++;
    await app.waitFor(() => app.exec(`return window.__latencies.length >= arguments[0]`, [sent]), { timeout: 5000, interval: 5 });
  }
  const lat = (await app.exec("return window.__latencies")).sort((a, b) => a - b);
  const mean = lat.reduce((a, b) => a + b, 0) / lat.length;
  const pct = (p) => lat[Math.min(lat.length - 1, Math.floor(p * lat.length))];
  console.log(`people_ui: 800 people, ${lat.length} keystrokes in the search field`);
  console.log(`  keydown to painted grid: mean ${mean.toFixed(1)} ms, median ${pct(0.5).toFixed(1)} ms, p90 ${pct(0.9).toFixed(1)} ms, max ${lat[lat.length - 1].toFixed(1)} ms (target < 50 ms)`);
} finally {
  await app.stop();
}
