// Opens the planning screen of the real program on a congregation of 800
// people (PEOPLE to change it) with five years of full weeks, and times in the
// web view the opening of the person picker and the switch to another week
// (click to the next frame after the new content is in the page), and each
// keystroke in the picker's search (keydown to the frame painted after the
// list shows the result).
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { addWeeks, mondayOf, openPlanning } from "../e2e/lib/ui_planning.mjs";
import { parts, slotKeys } from "./lib/full_weeks.mjs";
import { typeTimed } from "./lib/keystrokes.mjs";

const PEOPLE = Number(process.env.PEOPLE ?? 800);
const YEARS = 5;
const RUNS = Number(process.env.RUNS ?? 25);

const privileges = [
  "chairman", "prayer", "treasuresTalk", "gems", "bibleReading", "studentPart", "assistant", "livingPart",
  "cbsConductor", "cbsReader", "weekendChairman", "publicTalk", "wtConductor", "wtReader",
  "attendant", "microphone", "av", "stage",
];

const today = mondayOf();
const first = addWeeks(today, -52 * YEARS);
const weeks = Array.from({ length: 52 * YEARS + 9 }, (_, i) => addWeeks(first, i));

const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-planning-"));
let entries = 0;
writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
  const people = d.getMap("people");
  const ids = [];
  for (let i = 0; i < PEOPLE; i++) {
    const id = `p${String(i).padStart(4, "0")}`;
    ids.push(id);
    const away = i % 7 === 0 ? [{ from: addWeeks(today, 1), to: addWeeks(today, 2) }] : [];
    people.set(id, {
      id, firstName: `Prénom${i}`, lastName: `Nom${(i * 37) % PEOPLE}`, gender: i % 3 === 0 ? "F" : "M",
      status: "publisher", privileges, active: i % 25 !== 0, away, updatedAt: 1,
    });
  }
  const programs = d.getMap("programs");
  const assignments = d.getMap("assignments");
  let n = 0;
  for (const w of weeks) {
    programs.set(w, { weekOf: w, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [1, 2, 3], parts }, weekend: { talkTitle: "Titre" } });
    for (const key of slotKeys) {
      assignments.set(`${w}|${key}`, { personId: ids[n++ % PEOPLE], at: 1, by: "bench" });
      entries++;
    }
  }
});

// Click, then wait for the content ([0]: in the page) and for the next frame
// after it ([1]: drawn).
const timed = `
  const [clickCss, week, done] = arguments;
  // Ready when the picker lists people, or when the board shows the week.
  const ready = week === null
    ? () => document.querySelectorAll("[data-person]").length > 0
    : () => document.querySelector("[data-board]").dataset.board === week;
  const el = document.querySelector(clickCss);
  const t0 = performance.now();
  el.click();
  const poll = () => {
    if (!ready()) return setTimeout(poll, 0);
    const dom = performance.now() - t0;
    requestAnimationFrame(() => setTimeout(() => done([dom, performance.now() - t0]), 0));
  };
  poll();`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.ceil(xs.length * 0.95) - 1];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.ceil(xs.length * 0.9) - 1];

const app = await new App({ dataDir }).start();
try {
  await openPlanning(app, today);
  const picker = [];
  const slots = ["mw.prayerClose", "mw.part.4", "mw.part.4.assistant", "we.speaker", "du.mic1"];
  for (let i = 0; i < RUNS; i++) {
    const slot = slots[i % slots.length];
    picker.push(await app.execAsync(timed, [`[data-slot="${slot}"]`, null]));
    const rows = await app.exec("return document.querySelectorAll('[data-person]').length");
    if (rows === 0) throw new Error("empty picker");
    await app.exec("document.querySelector('[aria-label=\"Fermer\"]').click()");
    await app.waitFor(async () => (await app.exec("return document.querySelectorAll('[role=dialog]').length")) === 0);
  }
  // Keystrokes in the picker's search, with everyone listed.
  await app.execAsync(timed, [`[data-slot="mw.prayerClose"]`, null]);
  await app.exec("document.querySelector('[data-everyone]').click()");
  const listed = await app.exec("return document.querySelector('[data-picker-list] [data-count]')?.dataset.count");
  await app.exec(`
    window.__latencies = [];
    const input = document.querySelector("[data-picker-search]");
    const list = document.querySelector("[data-picker-list]");
    input.addEventListener("keydown", () => {
      const t0 = performance.now();
      const before = input.value;
      const check = () => {
        if (input.value !== before && list.dataset.search === input.value) {
          requestAnimationFrame(() => window.__latencies.push(performance.now() - t0));
        } else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, true);`);
  const search = await app.exec("return document.querySelector('[data-picker-search]')");
  const keys = [..."nom1", "\uE003", "\uE003", "\uE003", "\uE003", ..."prénom2", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", "\uE003", ..."7"];
  await typeTimed(app, search, keys);
  const typing = await app.exec("return window.__latencies");
  await app.exec("document.querySelector('[aria-label=\"Fermer\"]').click()");
  await app.waitFor(async () => (await app.exec("return document.querySelectorAll('[role=dialog]').length")) === 0);

  const switching = [];
  for (let i = 0; i < RUNS; i++) {
    const back = i % 2 === 0;
    const target = back ? addWeeks(today, -1) : today;
    switching.push(await app.execAsync(timed, [
      `[aria-label="${back ? "Semaine précédente" : "Semaine suivante"}"]`,
      target,
    ]));
  }
  const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, p90 ${p90(xs).toFixed(1)} ms, p95 ${p95(xs).toFixed(1)} ms`;
  const report = (name, runs) =>
    console.log(`${name} (${RUNS} runs): in the page ${fmt(runs.map((r) => r[0]))}; drawn ${fmt(runs.map((r) => r[1]))}`);
  console.log(`document: ${PEOPLE} people, ${weeks.length} weeks, ${entries} assignments; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  report("open the person picker", picker);
  report("switch to another week", switching);
  console.log(`picker search, ${listed} rows with everyone shown, ${typing.length} keystrokes: keydown to painted list ` +
    `median ${median(typing).toFixed(1)} ms, p90 ${p90(typing).toFixed(1)} ms, max ${Math.max(...typing).toFixed(1)} ms (target < 50 ms)`);
  const ok = median(picker.map((r) => r[1])) < 100 && median(switching.map((r) => r[1])) < 100 && p90(typing) < 50;
  console.log(`targets (median drawn under 100 ms, keystroke p90 under 50 ms): ${ok ? "met" : "missed"}`);
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
