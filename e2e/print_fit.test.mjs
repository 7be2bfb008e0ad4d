// The midweek schedule keeps two weeks to an A4 sheet whatever the names, the
// language, the auxiliary class and the congregation's name; the duties list
// keeps its labels and names whole. Printed to PDF and read back with poppler.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, artifacts } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { chooseOption, clickButton, missingWords, pdfInfo, pdfText, pdfWords, waitForStableFile, germanParts as parts, mondaysOfThisMonth } from "./lib/ui_print.mjs";

// The Mondays of the current local month, which the screen prints at first.
const mondays = mondaysOfThisMonth();
// A reading per week, none the start of another: it marks the week's heading.
const readings = ["21", "32", "43", "54", "65"];

const congregationLong = "Congrégation de Saint-Rémy-de-Provence et des Baux Nord"; // 55 characters
assert.equal(congregationLong.length, 55);
const congregationLonger = "Congrégation francophone de Saint-Rémy-de-Provence, des Baux et des Alpilles Sud"; // 80 characters
assert.equal(congregationLonger.length, 80);
// A real name at its longest: over two lines of the header.
const congregationLongest =
  "Congrégation francophone de Saint-Rémy-de-Provence, des Baux-de-Provence, de Maussane-les-Alpilles et de Fontvieille, réunie à la salle du Mas de la Dame Nord 2";
assert.equal(congregationLongest.length, 160);

const longPeople = [
  ["Maximilian-Alexander", "Krzyżanowski-Wiśniewski", "M"],
  ["Bartholomäus Friedrich", "Schönborn-Wiesentheid", "M"],
  ["Marie-Bernadette", "Vandenbroucke-Delacroix", "F"],
  ["Anne-Charlotte", "Oberhauser-Rückenschild", "F"],
  ["Jean-Christophe", "Papadopoulos-Étiennette", "M"],
  ["Konstantinos", "Hadjimichalopoulos", "M"],
  ["Wolfgang-Amadeus", "Hohenzollern-Sigmaringen", "M"],
  ["Marie-Élisabeth", "Montmorency-Laval", "F"],
];
const shortPeople = [
  ["Karl", "Weber", "M"],
  ["Hans", "Braun", "M"],
  ["Anna", "Schulz", "F"],
  ["Eva", "Koch", "F"],
  ["Otto", "Lang", "M"],
  ["Léa", "Roux", "F"],
  ["Paul", "Petit", "M"],
  ["Inès", "Faure", "F"],
];


// Every slot of a week with the auxiliary class, and the person in it (by index).
const slots = [
  ["mw.chairman", 0],
  ["mw.auxCounselor", 6],
  ["mw.prayerOpen", 4],
  ["mw.part.1", 1],
  ["mw.part.2", 5],
  ["mw.part.3", 0],
  ["mw.part.3.aux", 4],
  ["mw.part.4", 2],
  ["mw.part.4.assistant", 3],
  ["mw.part.4.aux", 3],
  ["mw.part.4.aux.assistant", 7],
  ["mw.part.5", 7],
  ["mw.part.5.assistant", 2],
  ["mw.part.5.aux", 2],
  ["mw.part.5.aux.assistant", 3],
  ["mw.part.6", 3],
  ["mw.part.6.assistant", 7],
  ["mw.part.6.aux", 7],
  ["mw.part.6.aux.assistant", 2],
  ["mw.part.7", 6],
  ["mw.part.8", 1],
  ["mw.part.8.reader", 5],
  ["mw.prayerClose", 6],
  ["du.attendant1", 0],
  ["du.attendant2", 1],
  ["du.mic1", 4],
  ["du.mic2", 5],
  ["du.av", 6],
  ["du.stage", 0],
];

const titles = { F: "Programme des réunions Vie et ministère", E: "Our Christian Life and Ministry Meeting Schedule", X: "Programm für die Zusammenkunft Unser Leben und Dienst als Christ" };

const flat = (text) => text.replace(/\s+/g, " ");

/** Starts the program on a congregation whose month is full, prints its S-140 and gives the PDF's path. */
async function printed({ language, people, congregation, auxClass = true }, body) {
  const dir = mkdtempSync(join(tmpdir(), "quorvel-print-fit-"));
  const pdf = join(dir, "out.pdf");
  writeDoc(join(dir, "congregation.ydoc"), (doc) => {
    const settings = doc.getMap("settings");
    settings.set("name", congregation);
    settings.set("language", language);
    settings.set("midweekTime", "19:30");
    settings.set("auxClass", auxClass);
    const peopleMap = doc.getMap("people");
    people.forEach(([firstName, lastName, gender], i) => {
      const id = `p${i}`;
      peopleMap.set(id, { id, firstName, lastName, gender, status: "publisher", privileges: [], active: true });
    });
    const programs = doc.getMap("programs");
    const assignments = doc.getMap("assignments");
    mondays.forEach((weekOf, w) => {
      programs.set(weekOf, {
        weekOf,
        updatedAt: 1,
        midweek: { label: "", bibleReading: `Jesaja ${readings[w]}`, songs: [12, 34, 56], parts, source: "mwb_202501" },
      });
      for (const [key, who] of slots) {
        // The people turn from week to week: every name lands in every column.
        assignments.set(`${weekOf}|${key}`, { personId: `p${(who + w) % people.length}`, at: 1, by: "" });
      }
    });
  });
  const app = await new App({ dataDir: dir, env: { QUORVEL_PRINT_PDF: pdf } }).start();
  try {
    // The congregation's document is in: the shell is drawn for good.
    await app.waitFor(() => app.exec("return document.querySelector('aside')?.textContent.includes(arguments[0])", [congregation]), {
      timeout: 30000,
    });
    // A program of its own for each printout: the sheet's faces are not in
    // yet when the screen opens (no earlier printout brought them).
    assert.equal(await app.exec(`return document.fonts.check('700 9pt "Carlito Print"')`), false, "the print faces are loaded before the screen opens");
    await clickButton(app, "Imprimer");
    await app.waitFor(() => app.exec("return document.querySelectorAll('.s140-sheet').length"));
    // Printed at once, as a user who opens the screen and clicks.
    await clickButton(app, "Imprimer ou PDF");
    await waitForStableFile(pdf);
    await body(app, pdf, dir);
  } finally {
    await app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const nameOf = (people, who, w) => {
  const [first, last] = people[(who + w) % people.length];
  return `${first} ${last}`;
};

const cases = [
  { label: "French, long names", language: "F", people: longPeople, congregation: congregationLong },
  { label: "English, long names", language: "E", people: longPeople, congregation: congregationLong },
  { label: "German, long names", language: "X", people: longPeople, congregation: congregationLong },
  { label: "French, long names, 80-character congregation", language: "F", people: longPeople, congregation: congregationLonger },
  { label: "English, long names, no auxiliary class", language: "E", people: longPeople, congregation: congregationLonger, auxClass: false },
  { label: "German, long names, no auxiliary class", language: "X", people: longPeople, congregation: congregationLonger, auxClass: false },
  { label: "French, long names, 160-character congregation", language: "F", people: longPeople, congregation: congregationLongest },
  { label: "German, ordinary names, 160-character congregation", language: "X", people: shortPeople, congregation: congregationLongest },
  { label: "French, ordinary names", language: "F", people: shortPeople, congregation: congregationLong },
  { label: "German, ordinary names", language: "X", people: shortPeople, congregation: congregationLong },
];

for (const c of cases) {
  test(`S-140 printed right after opening the screen, ${c.label}: two weeks on every sheet, each with the header`, async () => {
    await printed(c, async (app, pdf) => {
      const sheets = Math.ceil(mondays.length / 2);
      const info = pdfInfo(pdf);
      const shot = `print-fit-${c.language}-${c.people === longPeople ? "long" : "short"}-${c.congregation.length}${c.auxClass === false ? "" : "-aux"}`;
      execFileSync("pdftoppm", ["-png", "-r", "50", pdf, join(artifacts, shot)]);
      copyFileSync(pdf, join(artifacts, `${shot}.pdf`));
      assert.equal(info.pages, sheets, `${c.label}: ${info.pages} pages for ${mondays.length} weeks`);
      // The preview shows the sheets that are printed.
      assert.equal(await app.exec("return document.querySelectorAll('.s140-sheet').length"), sheets);
      // Each previewed sheet holds its two weeks within its page, drawn as printed.
      const preview = await app.exec(`return Array.from(document.querySelectorAll('.s140-sheet'), (sheet) => {
        const content = sheet.firstElementChild;
        const type = content.style.getPropertyValue('--s140-type');
        return { weeks: sheet.querySelectorAll('[data-s140-week]').length, mm: content.offsetHeight / 96 * 25.4, fit: content.dataset.s140Fit, type };
      })`);
      preview.forEach(({ weeks, mm, fit }, i) => {
        assert.equal(weeks, Math.min(2, mondays.length - 2 * i), JSON.stringify(preview));
        assert.ok(mm <= 277 && Number(fit) >= 0, JSON.stringify(preview));
      });
      // Ordinary names keep the form's type size.
      if (c.people === shortPeople) assert.ok(preview.every(({ type }) => type === "1"), `ordinary names at full size: ${JSON.stringify(preview)}`);
      // The sheet prints at its size: its content from 13 mm to 197 mm across
      // the page (10 mm of margin, 3 mm of its own), as measured on screen.
      const edges = execFileSync("pdftotext", ["-bbox", "-f", "1", "-l", "1", pdf, "-"])
        .toString()
        .matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"/g);
      const xs = Array.from(edges, (m) => [Number(m[1]), Number(m[2])]);
      const mm = (pt) => (pt / 72) * 25.4;
      const [left, right] = [mm(Math.min(...xs.map(([a]) => a))), mm(Math.max(...xs.map(([, b]) => b)))];
      assert.ok(Math.abs(left - 13) < 1 && Math.abs(right - 197) < 1, `content from ${left.toFixed(1)} to ${right.toFixed(1)} mm`);
      for (let page = 1; page <= info.pages; page++) {
        const words = pdfWords(pdf, page);
        const layout = pdfText(pdf, page);
        // Whole, over as many lines as it takes.
        assert.ok(flat(layout).includes(flat(c.congregation.toUpperCase())), `page ${page}: congregation\n${layout}`);
        assert.deepEqual(missingWords(words, c.congregation.toUpperCase()), [], `page ${page}: congregation's words\n${layout}`);
        assert.ok(flat(layout).includes(titles[c.language]), `page ${page}: title\n${layout}`);
        const weeks = [2 * (page - 1), 2 * (page - 1) + 1].filter((w) => w < mondays.length);
        for (const w of weeks) {
          assert.ok(layout.includes(`| JESAJA ${readings[w]}`), `page ${page}: week ${w + 1}'s heading\n${layout}`);
          // Every name of the week, each of its words whole.
          const printedSlots = slots.filter(([key]) => key.startsWith("mw.") && (c.auxClass !== false || !/\.aux|auxCounselor/.test(key)));
          for (const [, who] of printedSlots) {
            const name = nameOf(c.people, who, w);
            assert.deepEqual(missingWords(words, name), [], `page ${page}, week ${w + 1}: ${name}\n${layout}`);
          }
        }
        for (const w of readings.keys()) {
          if (!weeks.includes(w)) assert.ok(!layout.includes(`| JESAJA ${readings[w]}`), `page ${page}: week ${w + 1} printed here too`);
        }
      }
    });
  });
}

test("the duties list keeps each label on one line and each long name whole", async () => {
  await printed({ language: "F", people: longPeople, congregation: congregationLong }, async (app, pdf) => {
    rmSync(pdf, { force: true });
    await chooseOption(app, "Programme", "duties");
    await app.waitFor(() => app.exec("return !!document.querySelector('[data-monthly-list]')"));
    await clickButton(app, "Imprimer ou PDF");
    await waitForStableFile(pdf);
    const info = pdfInfo(pdf);
    execFileSync("pdftoppm", ["-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile", pdf, join(artifacts, "print-fit-duties")]);
    const layout = Array.from({ length: info.pages }, (_, i) => pdfText(pdf, i + 1)).join("\n");
    const words = new Set(Array.from({ length: info.pages }, (_, i) => [...pdfWords(pdf, i + 1)]).flat());
    for (const label of ["Accueil (entrée)", "Accueil (salle)", "Micro 1", "Micro 2", "Audio / vidéo", "Estrade"]) {
      const lines = layout.split("\n").filter((line) => line.includes(label));
      assert.equal(lines.length, mondays.length, `${label} on ${lines.length} lines\n${layout}`);
    }
    // Each word of a name stays whole: the hyphenated ones above all.
    assert.ok(words.has("Krzyżanowski-Wiśniewski"), layout);
    for (const [first, last] of longPeople) {
      assert.deepEqual(missingWords(words, `${first} ${last}`), [], `${first} ${last}\n${layout}`);
    }
  });
});
