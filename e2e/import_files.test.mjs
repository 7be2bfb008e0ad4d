// Files written by LibreOffice, read by the interface's own import modules.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { importModules, soffice } from "./lib/ui_import.mjs";

let m;
before(async () => {
  m = await importModules();
});

const dir = () => mkdtempSync(join(tmpdir(), "quorvel-import-files-"));
const bytesOf = (path) => new Uint8Array(readFileSync(path));

// German list: dates as a German spreadsheet reads them, numbers, repeated texts (shared strings).
const german = [
  "Vorname;Nachname;Geschlecht;Stellung;Geburtsdatum;Taufdatum;Dienstgruppe;Handy;Notizen",
  "Hans;Weber;Bruder;Ältester;25.12.1985;03.04.2001;3;0171 2345678;Schlüssel & Tür",
  "Jörg;Groß;m;Verkündiger;01.01.1990;;12;;\"a;b\"",
  "Anna;Weber;Schwester;Verkündiger;29.02.2000;15.06.2019;3;;",
  "",
].join("\n");

test("an XLSX workbook written by LibreOffice: shared strings, date cells and numbers", async () => {
  const d = dir();
  writeFileSync(join(d, "personen.csv"), german);
  // Semicolon, double quote, UTF-8, first line 1, all columns standard, German locale (so 25.12.1985 is a date).
  const xlsx = soffice(join(d, "personen.csv"), "xlsx", { infilter: "CSV:59,34,76,1,,1031" });
  const bytes = bytesOf(xlsx);

  // The file really holds what the reader must resolve: shared strings and dates as serial numbers in a date style.
  const parts = await m.readZipEntries(bytes, (n) => n.startsWith("xl/"));
  assert.match(parts.get("xl/sharedStrings.xml"), /<si><t[^>]*>Weber<\/t><\/si>/);
  const sheet = [...parts.keys()].find((n) => n.startsWith("xl/worksheets/sheet"));
  assert.match(parts.get(sheet), /<c r="E2" s="\d+" t="n"><v>31406<\/v><\/c>|<c r="E2" s="\d+"><v>31406<\/v><\/c>/);

  assert.deepEqual(await m.readXlsxRows(bytes), [
    ["Vorname", "Nachname", "Geschlecht", "Stellung", "Geburtsdatum", "Taufdatum", "Dienstgruppe", "Handy", "Notizen"],
    ["Hans", "Weber", "Bruder", "Ältester", "1985-12-25", "2001-04-03", "3", "0171 2345678", "Schlüssel & Tür"],
    ["Jörg", "Groß", "m", "Verkündiger", "1990-01-01", "", "12", "", "a;b"],
    ["Anna", "Weber", "Schwester", "Verkündiger", "2000-02-29", "2019-06-15", "3"],
  ]);

  const sheetRead = await m.readImportFile("personen.xlsx", bytes);
  assert.equal(sheetRead.headerRow, 0);
  assert.deepEqual(sheetRead.mapping, ["firstName", "lastName", "gender", "status", "birth", "baptism", "group", "phone", "notes"]);
  const rows = m.readImportRows(sheetRead.rows, sheetRead.headerRow, sheetRead.mapping);
  assert.deepEqual(rows.map((r) => [r.person.firstName, r.person.gender, r.person.status, r.person.birth, r.person.baptism ?? null]), [
    ["Hans", "M", "elder", "1985-12-25", "2001-04-03"],
    ["Jörg", "M", "publisher", "1990-01-01", null],
    ["Anna", "F", "publisher", "2000-02-29", "2019-06-15"],
  ]);
});

test("a windows-1252 CSV written by LibreOffice reads as the same rows", async () => {
  const d = dir();
  const source = [
    "Prénom;Nom;Sexe;Statut;Naissance;Notes",
    "Léa;Cœur;Sœur;Proclamatrice;04/03/1990;l’été à 5 €",
    "Frédéric;Dupré;Frère;Ancien;25/12/1985;\"a;b\"",
    "",
  ].join("\n");
  writeFileSync(join(d, "liste.csv"), source);
  const ods = soffice(join(d, "liste.csv"), "ods", { infilter: "CSV:59,34,76,1,,1036" });
  // Back to CSV in windows-1252 (character set 1), semicolons, double quotes.
  const csv = soffice(ods, "csv:Text - txt - csv (StarCalc):59,34,1");
  const bytes = bytesOf(csv);
  assert.ok(bytes.includes(0x9c) && bytes.includes(0x80) && bytes.includes(0x92), "œ, € and ’ are windows-1252 bytes");
  assert.equal(new TextDecoder("utf-8").decode(bytes).includes("\uFFFD"), true);

  const sheet = await m.readImportFile("liste.csv", bytes);
  // The dates come out in LibreOffice's own short format, whatever its locale: the row rules find the order.
  assert.deepEqual(sheet.rows.map((r) => r.filter((_, i) => i !== 4)), [
    ["Prénom", "Nom", "Sexe", "Statut", "Notes"],
    ["Léa", "Cœur", "Sœur", "Proclamatrice", "l’été à 5 €"],
    ["Frédéric", "Dupré", "Frère", "Ancien", "a;b"],
  ]);
  assert.match(sheet.rows[1][4], /^\d{1,2}\/\d{1,2}\/(19)?90$/);
  const rows = m.readImportRows(sheet.rows, sheet.headerRow, sheet.mapping);
  assert.deepEqual(rows.map((r) => [r.person.lastName, r.person.gender, r.person.status, r.person.birth]), [
    ["Cœur", "F", "publisher", "1990-03-04"],
    ["Dupré", "M", "elder", "1985-12-25"],
  ]);
});
