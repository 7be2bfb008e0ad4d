// Prints the midweek schedule and a monthly list of the current month to PDF
// through the native print and reads the files back with poppler.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, artifacts } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { chooseOption, clickButton, countColour, pdfFonts, pdfInfo, pdfPixels, pdfText, waitForStableFile, germanParts as parts, mondaysOfThisMonth } from "./lib/ui_print.mjs";

// The current local month and its Mondays, as the screen shows it at first.
const now = new Date();
const year = now.getFullYear();
const month = now.getMonth(); // 0 to 11
const mondays = mondaysOfThisMonth(now);
const [w1, w2] = mondays;
const dayOf = (weekOf) => Number(weekOf.slice(8));

const germanMonths = ["JANUAR", "FEBRUAR", "MÄRZ", "APRIL", "MAI", "JUNI", "JULI", "AUGUST", "SEPTEMBER", "OKTOBER", "NOVEMBER", "DEZEMBER"];
const frenchMonths = ["Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre", "Octobre", "Novembre", "Décembre"];
// The first two Mondays of a month always end their week in the same month.
const germanHeading = (weekOf) => `${dayOf(weekOf)}.–${dayOf(weekOf) + 6}. ${germanMonths[month]}`;


const people = {
  p1: ["Karl", "Weber", "M"],
  p2: ["Hans", "Braun", "M"],
  p3: ["Anna", "Schulz", "F"],
  p4: ["Eva", "Koch", "F"],
  p5: ["Otto", "Lang", "M"],
  p6: ["Jonas", "Keller", "M"],
  p7: ["كريم", "حداد", "M"],
};

let app;
let dir;
let pdf;

// The header's lines on screen: the title's, and the name's when the title
// does not fit beside it and goes under it.
const headerLinesOnScreen = (app) =>
  app.exec(`const lines = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return Array.from(range.getClientRects());
    };
    const header = document.querySelector(".s140-sheet header");
    const name = lines(header.querySelector("[data-s140-congregation]"));
    const title = lines(header.querySelector("[data-s140-title]"));
    const titleLines = new Set(title.map((r) => Math.round(r.top))).size;
    const nameAbove = name.filter((r) => r.bottom <= title[0].top);
    return titleLines + new Set(nameAbove.map((r) => Math.round(r.top))).size;`);

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "quorvel-print-"));
  pdf = join(dir, "out.pdf");
  writeDoc(join(dir, "congregation.ydoc"), (doc) => {
    const settings = doc.getMap("settings");
    settings.set("name", "Lyon Centre");
    settings.set("language", "X");
    settings.set("midweekTime", "19:30");
    const peopleMap = doc.getMap("people");
    for (const [id, [firstName, lastName, gender]] of Object.entries(people)) {
      peopleMap.set(id, { id, firstName, lastName, gender, status: "publisher", privileges: [], active: true });
    }
    const programs = doc.getMap("programs");
    programs.set(w1, {
      weekOf: w1,
      updatedAt: 1,
      midweek: { label: "", bibleReading: "Jesaja 1-2", songs: [12, 34, 56], parts, source: "mwb_202501" },
      weekend: { talkTitle: "Wer regiert die Welt?", wtTitle: "Bleibt wachsam" },
    });
    // "fi" is a ligature in many faces.
    const parts2 = parts.map((p) => (p.n === 7 ? { ...p, title: "Sois fidèle" } : p));
    programs.set(w2, { weekOf: w2, updatedAt: 1, midweek: { label: "", bibleReading: "Jesaja 3", songs: [0, 0, 0], parts: parts2 } });
    const assignments = doc.getMap("assignments");
    const put = (weekOf, key, value) => assignments.set(`${weekOf}|${key}`, { ...value, at: 1, by: "" });
    put(w1, "mw.chairman", { personId: "p1" });
    put(w1, "mw.prayerOpen", { personId: "p5" });
    put(w1, "mw.part.4", { personId: "p3" });
    put(w1, "mw.part.4.assistant", { personId: "p4" });
    put(w1, "mw.part.8", { personId: "p1" });
    put(w1, "mw.part.8.reader", { personId: "p2" });
    put(w1, "mw.prayerClose", { personId: "p6" });
    put(w1, "we.speaker", { name: "Gastredner Stein" });
    put(w1, "du.mic1", { personId: "p6" });
    put(w1, "we.chairman", { personId: "p7" });
    put(w2, "mw.chairman", { personId: "p2" });
  });
  app = await new App({ dataDir: dir, env: { QUORVEL_PRINT_PDF: pdf } }).start();
  await app.waitFor(() => app.exec("return !!document.querySelector('#root').firstElementChild"));
  await clickButton(app, "Imprimer");
  await app.waitFor(() => app.exec("return document.querySelectorAll('.s140-sheet').length"));
});

after(async () => {
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test("the midweek schedule prints two weeks to an A4 page in the congregation's language", async () => {
  assert.equal(await app.exec("return document.querySelectorAll('.s140-sheet').length"), Math.ceil(mondays.length / 2));
  await clickButton(app, "Imprimer ou PDF");
  await waitForStableFile(pdf);

  const info = pdfInfo(pdf);
  assert.match(info.size, /^595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
  assert.equal(info.pages, Math.ceil(mondays.length / 2), "one page per two weeks");
  assert.equal(info.title, `Programme de réunion – ${frenchMonths[month].toLowerCase()} ${year}`);

  const page1 = pdfText(pdf, 1);
  const page2 = pdfText(pdf, 2);
  assert.ok(page1.includes("LYON CENTRE"), page1);
  // This title is longer than the line: it wraps, on paper as on screen.
  assert.ok(page1.replace(/\s+/g, " ").includes("Programm für die Zusammenkunft Unser Leben und Dienst als Christ"), page1);
  const headerLines = page1.slice(0, page1.indexOf(germanHeading(w1))).split("\n").filter((line) => line.trim());
  assert.equal(headerLines.length, await headerLinesOnScreen(app), page1);
  assert.ok(page1.includes(`${germanHeading(w1)} | JESAJA 1-2`), page1);
  assert.ok(page1.includes(`${germanHeading(w2)} | JESAJA 3`), page1);
  assert.ok(!page2.includes(germanHeading(w1)) && !page2.includes(germanHeading(w2)), "both weeks on the first page");
  assert.ok(page2.includes(germanHeading(mondays[2])), page2);

  // Row by row: the time, then the title, on one printed line.
  const week1 = page1.slice(page1.indexOf(germanHeading(w1)), page1.indexOf(germanHeading(w2)));
  const rows = [
    ["19:30", "Lied 12"],
    ["19:35", "Einleitende Worte (1 Min.)"],
    ["19:36", "1. Gottes Wort ist lebendig (10 Min.)"],
    ["19:46", "2. Nach geistigen Schätzen graben (10 Min.)"],
    ["19:56", "3. Bibellesung (4 Min.)"],
    ["20:01", "4. Ein Gespräch beginnen (3 Min.)"],
    ["20:05", "5. Interesse fördern (4 Min.)"],
    ["20:10", "6. Jünger machen (5 Min.)"],
    ["20:16", "Lied 34"],
    ["20:21", "7. Örtliche Bedürfnisse (15 Min.)"],
    ["20:36", "8. Versammlungsbibelstudium (30 Min.)"],
    ["21:06", "Schlussworte (3 Min.)"],
    ["21:09", "Lied 56"],
  ];
  for (const [time, title] of rows) {
    assert.ok(week1.split("\n").some((line) => line.includes(time) && line.includes(title)), `${time} ${title}\n${week1}`);
  }
  for (const text of [
    "SCHÄTZE AUS GOTTES WORT",
    "UNS IM DIENST VERBESSERN",
    "UNSER LEBEN ALS CHRIST",
    "Vorsitzender: Karl Weber",
    "Schüler/Partner:",
    "Anna Schulz / Eva Koch",
    "Leiter/Leser:",
    "Karl Weber / Hans Braun",
    "Otto Lang",
    "Jonas Keller",
  ]) {
    assert.ok(week1.includes(text), `${text}\n${week1}`);
  }
  const week2 = page1.slice(page1.indexOf(germanHeading(w2)));
  assert.ok(week2.includes("Vorsitzender: Hans Braun"), week2);
  // Every word can be found as typed: no ligature characters in the text.
  assert.ok(week2.includes("7. Sois fidèle (15 Min.)"), week2);
  for (const [n, text] of [page1, page2].entries()) {
    const ligatures = text.match(/[\uFB00-\uFB06]/g);
    assert.equal(ligatures, null, `page ${n + 1}: ${ligatures}`);
  }
  // The sheet draws with the embedded face, whatever the computer has.
  const fonts = pdfFonts(pdf, 1);
  assert.ok(fonts.length > 0 && fonts.every((f) => /Carlito/.test(f.name) && f.embedded), JSON.stringify(fonts));
  // Songs 0: the word alone.
  assert.ok(week2.split("\n").some((line) => /19:30\s+• Lied\s*$/.test(line.trimEnd()) || /19:30\s+• Lied\s{2,}/.test(line)), week2);
  // The shell and the page header are not printed.
  assert.ok(!page1.includes("Imprimer") && !page1.includes("Formulaire officiel"), page1);

  // The section bands keep their colours.
  const pixels = pdfPixels(pdf, join(dir, "page1"));
  for (const colour of ["#3C7F8B", "#976D00", "#BF2F13"]) {
    assert.ok(countColour(pixels, colour) > 500, `${colour}: ${countColour(pixels, colour)} pixels`);
  }
  execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, join(artifacts, "print-s140")]);
});

test("the weekend meeting of the month prints as a French list", async () => {
  rmSync(pdf, { force: true });
  await chooseOption(app, "Programme", "weekend");
  await app.waitFor(() => app.exec("return !!document.querySelector('[data-monthly-list]')"));
  await clickButton(app, "Imprimer ou PDF");
  await waitForStableFile(pdf);

  const info = pdfInfo(pdf);
  assert.match(info.size, /\(A4\)/);
  const text = Array.from({ length: info.pages }, (_, i) => pdfText(pdf, i + 1)).join("\n");
  execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, join(artifacts, "print-weekend")]);
  assert.equal(info.title, `Réunion publique – ${frenchMonths[month].toLowerCase()} ${year}`);
  // The text layer holds what the page shows: the words of the spaced
  // heading whole, the time and the dashes between figures.
  assert.ok(text.includes("LYON CENTRE"), text);
  assert.ok(text.includes(`Réunion publique — ${frenchMonths[month]} ${year}`), text);
  assert.match(text, /Réunion publique — [^\n]*dim\. · 10:00\n/);
  assert.equal(
    await app.exec("return document.querySelector('[data-monthly-list] header').innerText.replace(/\\s+/g, ' ').trim()"),
    `LYON CENTRE Réunion publique — ${frenchMonths[month]} ${year} dim. · 10:00`,
  );
  assert.ok(text.includes(`\n${dayOf(w1)}–${dayOf(w1) + 6} ${frenchMonths[month].toUpperCase()}\n`), text);
  // An Arabic name comes out in its logical order (as the font's
  // presentation forms, which NFKC folds back to the letters typed).
  assert.ok(text.normalize("NFKC").includes("كريم حداد"), text);
  assert.ok(text.includes("Discours : Wer regiert die Welt?"), text);
  assert.ok(text.includes("Tour de Garde : Bleibt wachsam"), text);
  assert.ok(text.split("\n").some((line) => line.includes("Orateur") && line.includes("Gastredner Stein")), text);
  for (const label of ["Président", "Conducteur Tour de Garde", "Lecteur Tour de Garde", "Prière de conclusion"]) {
    assert.ok(text.includes(label), label);
  }
  // Only the weekend: no duties, no S-140 texts, no shell.
  assert.ok(!text.includes("Micro 1") && !text.includes("Lied") && !text.includes("Imprimer"), text);
});

test("in the dark theme the printed page stays white with black text", async () => {
  await app.exec("localStorage.setItem('theme', 'dark'); location.reload();");
  await app.waitFor(() => app.exec("return document.documentElement.classList.contains('dark') && !!document.querySelector('#root').firstElementChild"));
  await clickButton(app, "Imprimer");
  await chooseOption(app, "Programme", "duties");
  await app.waitFor(() => app.exec("return !!document.querySelector('[data-monthly-list]')"));
  // On screen the page is dark.
  assert.equal(await app.exec("return getComputedStyle(document.body).backgroundColor"), "rgb(15, 17, 21)");
  rmSync(pdf, { force: true });
  await clickButton(app, "Imprimer ou PDF");
  await waitForStableFile(pdf);

  const text = pdfText(pdf, 1);
  execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, join(artifacts, "print-dark-duties")]);
  assert.ok(text.includes(`Services — ${frenchMonths[month]} ${year}`), text);
  assert.ok(text.split("\n").some((line) => line.includes("Micro 1") && line.includes("Jonas Keller")), text);
  const pixels = pdfPixels(pdf, join(dir, "dark"));
  const total = pixels.width * pixels.height;
  // The dark theme's paper and cards would cover the page behind the list.
  assert.ok(countColour(pixels, "#FFFFFF", 4) > total * 0.8, `white: ${countColour(pixels, "#FFFFFF", 4)} of ${total}`);
  const at = (x, y) => Array.from(pixels.rgb.subarray((y * pixels.width + x) * 3, (y * pixels.width + x) * 3 + 3));
  assert.deepEqual(at(Math.floor(pixels.width / 2), Math.floor(pixels.height * 0.9)), [255, 255, 255]);
  // The list's own texts stay dark on white.
  assert.ok(countColour(pixels, "#000000", 40) > 200, "black text");
});

test("in French the midweek title keeps to one line and every word can be found", async () => {
  const frDir = mkdtempSync(join(tmpdir(), "quorvel-print-fr-"));
  const frPdf = join(frDir, "out.pdf");
  writeDoc(join(frDir, "congregation.ydoc"), (doc) => {
    doc.getMap("settings").set("name", "Saint-Étienne Nord");
    const frParts = [
      { n: 1, section: "treasures", kind: "talk", title: "Sois fidèle dans les petites choses", minutes: 10 },
      { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
      { n: 3, section: "living", kind: "living", title: "Reste fidèle : les fiançailles et le mariage", minutes: 15 },
    ];
    doc.getMap("programs").set(w1, { weekOf: w1, updatedAt: 1, midweek: { label: "", bibleReading: "Isaïe 1", songs: [1, 2, 3], parts: frParts } });
  });
  const fr = await new App({ dataDir: frDir, env: { QUORVEL_PRINT_PDF: frPdf } }).start();
  try {
    await fr.waitFor(() => fr.exec("return !!document.querySelector('aside button')"));
    await clickButton(fr, "Imprimer");
    await fr.waitFor(() => fr.exec("return document.querySelectorAll('.s140-sheet').length"));
    await clickButton(fr, "Imprimer ou PDF");
    await waitForStableFile(frPdf);
    const text = pdfText(frPdf, 1);
    execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", frPdf, join(artifacts, "print-s140-fr")]);
    assert.ok(text.split("\n").some((line) => line.includes("SAINT-ÉTIENNE NORD") && line.includes("Programme des réunions Vie et ministère")), text);
    assert.equal(await headerLinesOnScreen(fr), 1);
    for (const words of ["Paroles d’introduction (1 min)", "1. Sois fidèle dans les petites choses (10 min)", "Reste fidèle : les fiançailles et le mariage (15 min)"]) {
      assert.ok(text.includes(words), `${words}\n${text}`);
    }
    const ligatures = text.match(/[\uFB00-\uFB06]/g);
    assert.equal(ligatures, null, `${ligatures}\n${text}`);
    const fonts = pdfFonts(frPdf, 1);
    assert.ok(fonts.length > 0 && fonts.every((f) => /Carlito/.test(f.name) && f.embedded), JSON.stringify(fonts));
  } finally {
    await fr.stop();
    rmSync(frDir, { recursive: true, force: true });
  }
});
