// Every printout keeps every name whole and findable: names with ’ and a
// 31-character surname, in every column of the S-140, the weekend list and the
// duties list, printed to PDF and read back with poppler.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, artifacts } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { chooseOption, clickButton, missingWords, pdfFonts, pdfInfo, pdfText, pdfWordBoxes, waitForStableFile, germanParts as parts, mondaysOfThisMonth } from "./lib/ui_print.mjs";

// The Mondays of the current local month, which the screen prints at first.
const mondays = mondaysOfThisMonth();

const longSurname = "Saint-Exupéry-Montmorency-Laval";
assert.equal(longSurname.length, 31);
const people = [
  ["Aïcha", "N’Diaye", "F"],
  ["Marie-Anne", "de La Tour-d’Auvergne", "F"],
  ["Jean-Baptiste", longSurname, "M"],
  ["Hervé", "O’Sullivan", "M"],
  // Wider than a column of the duties at the full type.
  ["Anne-Sophie", "Hohenzollern-Sigmaringen-Wittelsbach", "F"],
];
const fullName = ([first, last]) => `${first} ${last}`;

const slotKeys = {
  midweek: [
    "mw.chairman",
    "mw.auxCounselor",
    "mw.prayerOpen",
    "mw.part.1",
    "mw.part.2",
    "mw.part.3",
    "mw.part.3.aux",
    "mw.part.7",
    "mw.part.8",
    "mw.part.8.reader",
    "mw.prayerClose",
  ],
  weekend: ["we.chairman", "we.speaker", "we.wtConductor", "we.wtReader", "we.prayerClose"],
  duties: ["du.attendant1", "du.attendant2", "du.mic1", "du.mic2", "du.av", "du.stage"],
};

let app;
let dir;
let pdf;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "quorvel-print-names-"));
  pdf = join(dir, "out.pdf");
  writeDoc(join(dir, "congregation.ydoc"), (doc) => {
    const settings = doc.getMap("settings");
    settings.set("name", "Saint-Rémy-de-Provence");
    settings.set("language", "F");
    settings.set("midweekTime", "19:30");
    settings.set("auxClass", true);
    const peopleMap = doc.getMap("people");
    people.forEach(([firstName, lastName, gender], i) => {
      peopleMap.set(`p${i}`, { id: `p${i}`, firstName, lastName, gender, status: "publisher", privileges: [], active: true });
    });
    const programs = doc.getMap("programs");
    const assignments = doc.getMap("assignments");
    mondays.forEach((weekOf, w) => {
      programs.set(weekOf, {
        weekOf,
        updatedAt: 1,
        midweek: { label: "", bibleReading: "Isaïe 1", songs: [12, 34, 56], parts, source: "mwb_202501" },
        weekend: { talkTitle: "Qui dirige le monde ?", wtTitle: "Restons vigilants" },
      });
      for (const keys of Object.values(slotKeys)) {
        // The people turn from slot to slot and from week to week: every name
        // lands in every column, the long surname in the duties' third one.
        keys.forEach((key, k) => assignments.set(`${weekOf}|${key}`, { personId: `p${(k + w) % people.length}`, at: 1, by: "" }));
      }
    });
  });
  app = await new App({ dataDir: dir, env: { QUORVEL_PRINT_PDF: pdf } }).start();
  await app.waitFor(() => app.exec("return !!document.querySelector('aside button')"), { timeout: 30000 });
  await clickButton(app, "Imprimer");
  await app.waitFor(() => app.exec("return document.querySelectorAll('.s140-sheet').length"));
});

after(async () => {
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const mm = (pt) => (pt / 72) * 25.4;

for (const kind of ["midweek", "weekend", "duties"]) {
  test(`the ${kind} printout keeps every name whole, its ’ as typed, within the page`, async () => {
    rmSync(pdf, { force: true });
    await chooseOption(app, "Programme", kind);
    await app.waitFor(() => app.exec(`return !!document.querySelector(arguments[0])`, [kind === "midweek" ? ".s140-sheet" : `[data-monthly-list="${kind}"]`]));
    await clickButton(app, "Imprimer ou PDF");
    await waitForStableFile(pdf);
    const { pages } = pdfInfo(pdf);
    execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, join(artifacts, `print-names-${kind}`)]);
    const boxes = Array.from({ length: pages }, (_, i) => pdfWordBoxes(pdf, i + 1)).flat();
    const words = new Set(boxes.map((b) => b.text));
    const text = Array.from({ length: pages }, (_, i) => pdfText(pdf, i + 1)).join("\n");
    // Every word within the printable part of the A4 page (10 mm margins).
    const outside = boxes.filter((b) => mm(b.xMin) < 9.5 || mm(b.xMax) > 200.5);
    assert.deepEqual(
      outside.map((b) => `${b.text} ${mm(b.xMin).toFixed(1)}–${mm(b.xMax).toFixed(1)} mm`),
      [],
      text,
    );
    for (const person of people) {
      assert.deepEqual(missingWords(words, fullName(person)), [], `${fullName(person)}\n${text}`);
    }
    // Every face embedded, each with its map back to the text.
    for (let page = 1; page <= pages; page++) {
      const fonts = pdfFonts(pdf, page);
      assert.ok(fonts.length > 0 && fonts.every((f) => f.embedded && f.unicode), `page ${page}: ${JSON.stringify(fonts)}`);
    }
    // The apostrophe is ’ wherever it is printed: never the modifier letter ʼ.
    assert.ok(!text.includes("\u02BC"), `ʼ in the text\n${text}`);
    // Each name as many times as it is assigned: none cut or hidden.
    const printed = boxes.filter((b) => b.text === longSurname).length;
    assert.ok(printed >= mondays.length, `${longSurname} ${printed} times for ${mondays.length} weeks\n${text}`);
  });
}
