// The people import in the real program: files chosen through the dialog's
// file input, a column corrected in the mapping, the preview's counts, the
// import, and the people read back from congregation.ydoc with Yjs.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { deflateRawSync } from "node:zlib";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, alive } from "./lib/app.mjs";
import { askClose, readLog } from "./lib/held_fields.mjs";
import { loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { click, clickButton, find, openPeople, savedPeople, texts } from "./lib/ui_people.mjs";
import { chooseFile, importCounts, importModules, mapColumn, planSettled, soffice, startHeartbeat, stopHeartbeat } from "./lib/ui_import.mjs";

const newDir = (what) => mkdtempSync(join(tmpdir(), `quorvel-import-${what}-`));
const cp1252 = (text) => {
  const high = { "€": 0x80, "’": 0x92, "œ": 0x9c, "Œ": 0x8c, "…": 0x85, "–": 0x96 };
  return Buffer.from([...text].map((c) => high[c] ?? (c.charCodeAt(0) < 0x100 ? c.charCodeAt(0) : 0x3f)));
};
const person = (id, extra) => ({
  id, firstName: "", lastName: "", gender: "M", status: "publisher", privileges: ["prayer"], active: true, appAccess: true, updatedAt: 1, ...extra,
});
const byName = (people) => Object.fromEntries(Object.values(people).map((p) => [`${p.firstName} ${p.lastName}`, p]));

async function openImport(app) {
  await openPeople(app);
  await clickButton(app, "Importer");
  await find(app, "[role=dialog] [data-import-zone]");
}

let modules;
before(async () => {
  modules = await importModules();
});

test("a French windows-1252 CSV: one column corrected, counts, import, people stored", async () => {
  const dataDir = newDir("fr");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("paul0000000000ab", person("paul0000000000ab", {
      firstName: "Paul", lastName: "Martin", status: "elder", roles: ["secretary"], phone: "01 02", familyId: "famille000000001",
    }));
  });
  const file = join(dataDir, "proclamateurs.csv");
  writeFileSync(file, cp1252([
    // A spreadsheet pads the title line with separators up to the table's width.
    "Liste des proclamateurs – assemblée de Harvelin;;;;;;;",
    "Prénom;Nom;Frère/Sœur;Statut;Naissance;Portable;Infos;Famille",
    "Paul;Martin;Frère;Proclamateur;25/12/1960;06 11 22 33 44;Clé du local;Martin",
    "Léa;Cœur;Sœur;Proclamatrice pionnière permanente;04/03/1990;;l’été à Nice;Martin",
    "Frédéric;Dupré;;Non baptisé;bientôt;;;",
    "LÉA;cœur;Sœur;;;;;",
    // Month lengths play no part in the import: the date is kept as written.
    "Zoé;Roux;Sœur;;31/02/2000;;;",
    "",
  ].join("\r\n")));

  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    await chooseFile(app, file);
    await find(app, "[role=dialog] h3", "Colonnes");
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 5 lignes · format TVL"]);
    // The Infos column is not recognised: it is mapped to the notes by hand.
    const infos = await app.exec(`return document.querySelector('select[data-import-column="6"]').value`);
    assert.equal(infos, "");
    await mapColumn(app, 6, "notes");
    await app.waitFor(async () => (await app.exec(`return document.querySelector('select[data-import-column="6"]').value`)) === "notes");

    assert.deepEqual(await importCounts(app), {
      create: "3 nouvelles", update: "1 mise à jour", same: "0 inchangée", check: "2 à vérifier",
    });
    // Rows to check first: none hides beyond the preview's first lines.
    const lines = await texts(app, "[data-import-preview] [data-import-action]");
    assert.deepEqual(lines, [
      "LÉA cœur · sœur · Proclamateur baptisé · nom déjà lu sur une ligne précédente : ligne ignoréeà vérifier",
      "Frédéric Dupré · frère · Proclamateur non baptisé · sexe non indiqué, date de naissance illisible (bientôt)nouvelle",
      "Léa Cœur · sœur · Proclamateur baptisénouvelle",
      "Zoé Roux · sœur · Proclamateur baptisénouvelle",
      "Paul Martin · frère · Proclamateur baptisé · statut, naissance, mobile, notesmise à jour",
    ]);
    await app.screenshot("people_import_fr.png");
    await clickButton(app, "Importer (3 nouvelles, 1 mise à jour)");
    await find(app, "[data-import-success]", "3 personnes ajoutées, 1 mise à jour.");

    const people = byName(await savedPeople(app, (m) => Object.keys(m).length === 4));
    assert.deepEqual(Object.keys(people).sort(), ["Frédéric Dupré", "Léa Cœur", "Paul Martin", "Zoé Roux"]);
    const paul = people["Paul Martin"];
    assert.equal(paul.id, "paul0000000000ab");
    assert.deepEqual(
      { status: paul.status, birth: paul.birth, phone: paul.phone, notes: paul.notes, roles: paul.roles, familyId: paul.familyId },
      { status: "publisher", birth: "1960-12-25", phone: "06 11 22 33 44", notes: "Clé du local", roles: ["secretary"], familyId: "famille000000001" },
    );
    assert.ok(paul.updatedAt > 1);
    assert.ok(paul.privileges.includes("attendant"));
    const lea = people["Léa Cœur"];
    assert.deepEqual(
      [lea.gender, lea.status, lea.pioneer, lea.birth, lea.notes, lea.familyId, lea.active, lea.appAccess],
      ["F", "publisher", "regular", "1990-03-04", "l’été à Nice", "famille000000001", true, true],
    );
    assert.match(lea.id, /^[0-9a-f]{16}$/);
    assert.deepEqual([people["Frédéric Dupré"].status, people["Frédéric Dupré"].birth], ["unbaptized", undefined]);
    assert.equal(people["Zoé Roux"].birth, "2000-02-31");

    // The impossible date breaks neither the list nor the editor.
    await clickButton(app, "Fermer");
    await click(app, `[data-person-id="${people["Zoé Roux"].id}"]`);
    await find(app, "[role=dialog] [data-tab=profile]");
    assert.equal(await app.exec(`return document.querySelectorAll("[role=alert]").length`), 0);
  } finally {
    await app.stop();
  }
});

test("a German XLSX written by LibreOffice is imported with its dates", async () => {
  const dataDir = newDir("de");
  const csv = join(dataDir, "personen.csv");
  writeFileSync(csv, [
    "Vorname;Nachname;Geschlecht;Stellung;Geburtsdatum;Taufdatum;Dienstgruppe;Telefon;E-Mail-Adresse;Straße;PLZ;Ort",
    "Hans;Weber;Bruder;Ältester;25.12.1985;03.04.2001;3;0171 2345678;hans@example.org;Hauptstraße 5;10115;Berlin",
    "Anna;Weber;Schwester;Verkündigerin;29.02.2000;15.06.2019;3;;;;;",
    "Jonas;Schmidt;m;Dienstamtgehilfe;;;Nord;;;;;",
    // Names in other scripts: each one is a person of its own.
    "Иван;Петров;m;Verkündiger;;;;;;;;",
    "Олег;Петров;m;Verkündiger;;;;;;;;",
    "Νίκος;Παπαδόπουλος;m;;;;;;;;;",
    "",
  ].join("\n"));
  const xlsx = soffice(csv, "xlsx", { infilter: "CSV:59,34,76,1,,1031" });

  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    await chooseFile(app, xlsx);
    await find(app, "[role=dialog] h3", "Colonnes");
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 6 lignes · format tableur"]);
    // "Telefon" reads as the mobile; this one is the landline.
    await mapColumn(app, 7, "homePhone");
    assert.deepEqual(await importCounts(app), { create: "6 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
    await clickButton(app, "Importer (6 nouvelles, 0 mise à jour)");
    await find(app, "[data-import-success]", "6 personnes ajoutées, 0 mise à jour.");

    const people = byName(await savedPeople(app, (m) => Object.keys(m).length === 6));
    assert.deepEqual(Object.keys(people).sort(), ["Anna Weber", "Hans Weber", "Jonas Schmidt", "Νίκος Παπαδόπουλος", "Иван Петров", "Олег Петров"]);
    assert.deepEqual(
      { ...people["Hans Weber"], id: undefined, updatedAt: undefined, privileges: undefined },
      {
        id: undefined, updatedAt: undefined, privileges: undefined, firstName: "Hans", lastName: "Weber", gender: "M", status: "elder",
        active: true, appAccess: true, birth: "1985-12-25", baptism: "2001-04-03", group: "3", homePhone: "0171 2345678",
        email: "hans@example.org", address: "Hauptstraße 5, 10115 Berlin",
      },
    );
    assert.deepEqual([people["Anna Weber"].gender, people["Anna Weber"].birth], ["F", "2000-02-29"]);
    assert.equal(people["Jonas Schmidt"].status, "ms");
  } finally {
    await app.stop();
  }
});

test("the program's own export imported again leaves everyone unchanged", async () => {
  const dataDir = newDir("again");
  const stored = [
    person("a000000000000001", {
      firstName: "Jean", lastName: "Morel", status: "elder", pioneer: "regular", baptism: "1980-05-04", birth: "1955-01-31",
      anointed: true, group: "Nord", familyId: "fam-12345678", familyHead: true, phone: "+33 6 12 34 56 78",
      email: "jean@example.org", address: "3 rue des Lilas, 75001 Paris", notes: "=SOMME(A1)\nsur deux lignes; « guillemets »",
    }),
    person("a000000000000002", {
      firstName: "Léa", lastName: "Morel", gender: "F", status: "publisher", familyId: "fam-12345678", homePhone: "-01 02",
      privileges: ["studentPart", "assistant"],
    }),
    person("a000000000000003", { firstName: "Éric", lastName: "Dupré", status: "unbaptized", active: false, notes: "@départ" }),
    person("a000000000000004", { firstName: "Иван", lastName: "Петров", status: "student" }),
  ];
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    for (const p of stored) d.getMap("people").set(p.id, p);
  });
  const file = join(dataDir, "tvl-personnes-2026-12-13.csv");
  const text = modules.exportPeopleCsv(stored);
  assert.match(text, /;'\+33 6 12 34 56 78;/);
  writeFileSync(file, text);

  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    await chooseFile(app, file);
    await find(app, "[role=dialog] h3", "Colonnes");
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 4 lignes · format TVL"]);
    const mapped = await app.exec(`return [...document.querySelectorAll("select[data-import-column]")].map((s) => s.value)`);
    assert.equal(mapped.length, 17);
    assert.ok(mapped.every((v) => v !== ""), mapped.join(","));
    assert.deepEqual(await importCounts(app), { create: "0 nouvelle", update: "0 mise à jour", same: "4 inchangées" });
    assert.equal(await app.exec(`return document.querySelector("[data-import-apply]").disabled`), true);
    assert.equal((await texts(app, "[data-import-preview] [data-import-action=same]")).length, 4);
  } finally {
    await app.stop();
  }
});

test("damaged and oversized workbooks give their message in the file step, never a hang", async () => {
  const dataDir = newDir("bad");
  const sheetName = "xl/worksheets/sheet1.xml";
  const good = await modules.workbook({ sheet: `<row><c t="inlineStr"><is><t>Prénom</t></is></c></row>` });
  const files = {
    "coupé.xlsx": good.slice(0, good.length - 30),
    // 100 MiB of blanks in about 100 KiB: stopped at the reader's limit.
    "bombe.xlsx": await modules.buildZip([{ name: sheetName, deflated: deflateRawSync(Buffer.alloc(100 * 1024 * 1024, 0x20)) }]),
    "abîmé.xlsx": await modules.buildZip([{ name: sheetName, deflated: new Uint8Array([0xff, 0xff, 0xff, 0xff]) }]),
    "colonnes.xlsx": await modules.workbook({ sheet: `<row><c r="ZZZZ1"><v>1</v></c></row>` }),
    "ancien.xls": Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]),
    // What a spreadsheet writes for a workbook saved with a password: a compound file holding the encrypted package.
    "protégé.xlsx": modules.oleFile(["EncryptionInfo", "EncryptedPackage"]),
    "énorme.csv": null,
  };
  const expected = {
    "coupé.xlsx": "Fichier Excel illisible (archive incomplète)",
    "bombe.xlsx": "Fichier Excel trop volumineux",
    "colonnes.xlsx": "Fichier Excel illisible (référence de cellule hors limites)",
    "ancien.xls": "Ancien format Excel (.xls) : enregistrez-le en .xlsx ou en CSV, puis recommencez.",
    "protégé.xlsx": "Fichier Excel protégé par un mot de passe : enregistrez-le sans mot de passe, puis recommencez.",
    "énorme.csv": "Fichier trop volumineux (100 Mo) : une liste de personnes tient en moins de 20 Mo.",
  };
  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    for (const [name, bytes] of Object.entries(files)) {
      const path = join(dataDir, name);
      if (bytes === null) {
        // 100 MiB without a byte on disk: refused by its size, never read.
        writeFileSync(path, "");
        truncateSync(path, 100 * 1024 * 1024);
      } else writeFileSync(path, bytes);
      await chooseFile(app, path);
      const shown = await app.waitFor(
        () => app.exec(`const e = document.querySelector("[data-import-error]");
          return e && !document.querySelector("[data-import-zone][aria-busy=true]") ? e.textContent : null`),
        { timeout: 30000 },
      ).catch((e) => {
        throw new Error(`${name}: ${e.message}`);
      });
      if (expected[name]) assert.equal(shown, expected[name], name);
      else assert.ok(shown.length > 0, name);
      // The file step stays usable for the next file.
      assert.deepEqual(await texts(app, "[data-import-zone] .font-medium"), ["Choisir un fichier CSV ou Excel"]);
      // Closing drops the message; the dialog opens again on its file step.
      await clickButton(app, "Fermer");
      await app.waitFor(async () => (await app.exec(`return document.querySelector("[data-import-zone]") === null`)));
      await clickButton(app, "Importer");
      await find(app, "[role=dialog] [data-import-zone]");
    }
  } finally {
    await app.stop();
  }
});

test("a file dropped on the zone is read, whatever its name", async () => {
  const app = await new App({ dataDir: newDir("drop") }).start();
  try {
    await openImport(app);
    await app.exec(
      `const dt = new DataTransfer();
       dt.items.add(new File(["Vorname\\tNachname\\tGeschlecht\\nHans\\tWeber\\tm\\nAnna\\tWeber\\tw\\n"], "liste.dat"));
       dt.items.add(new File(["ignored"], "second.csv"));
       const zone = document.querySelector("[data-import-zone]");
       zone.dispatchEvent(new DragEvent("dragover", { dataTransfer: dt, bubbles: true, cancelable: true }));
       zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));`,
    );
    await find(app, "[role=dialog] h3", "Colonnes");
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 2 lignes · format tableur"]);
    assert.deepEqual(await importCounts(app), { create: "2 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
    await clickButton(app, "Importer (2 nouvelles, 0 mise à jour)");
    const people = byName(await savedPeople(app, (m) => Object.keys(m).length === 2));
    assert.deepEqual([people["Hans Weber"].gender, people["Anna Weber"].gender], ["M", "F"]);
  } finally {
    await app.stop();
  }
});

test("an import, then a pasted list, each done by the close's « Enregistrer »: everyone once, and no start says an import was cut", async () => {
  const dataDir = newDir("close-save");
  const answers = join(dataDir, "answers.txt");
  const env = { QUORVEL_DIALOG_ANSWERS: answers };
  const file = join(dataDir, "cinq.csv");
  writeFileSync(file, ["Prénom;Nom;Sexe", "Anne;Roy;F", "Luc;Roy;M", "Eve;Noir;F", "Paul;Blanc;M", "Zoé;Vert;F", ""].join("\r\n"));
  const mark = join(dataDir, "import-underway.json");
  const stored = () => Object.values(mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people")).map((p) => `${p.firstName} ${p.lastName}`).sort();
  // What this start tells of the last end, as the native side answers it.
  const endNotices = async (app) => {
    const info = await app.invoke("app_info", {});
    assert.ok(info.ok, info.error);
    return info.value.endNotices ?? [];
  };
  // The close asked from the page, the question answered « Enregistrer ».
  const closeSaving = async (app, question) => {
    const pid = app.pid();
    writeFileSync(answers, "Enregistrer\n");
    await askClose(app);
    await app.waitFor(() => !alive(pid), { timeout: 60000 }).catch(() => assert.fail("the program is still running"));
    await app.stop();
    assert.deepEqual(readLog(answers).filter((e) => e.kind === "question").map((e) => e.text).slice(-1), [question]);
  };
  const five = ["Anne Roy", "Eve Noir", "Luc Roy", "Paul Blanc", "Zoé Vert"];

  let app = await new App({ dataDir, env }).start();
  try {
    await openImport(app);
    await chooseFile(app, file);
    await find(app, "[role=dialog] h3", "Colonnes");
    assert.deepEqual(await importCounts(app), { create: "5 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
    await closeSaving(app, "L’import préparé n’a pas été fait. Le faire avant de quitter ?");
  } finally {
    await app.stop();
  }
  assert.deepEqual(stored(), five);
  assert.ok(!existsSync(mark), "the import's mark is left behind");

  app = await new App({ dataDir, env }).start();
  try {
    assert.deepEqual(await endNotices(app), []);
    await openImport(app);
    await clickButton(app, "Ou coller une simple liste de noms");
    await find(app, "[role=dialog] textarea[aria-label=Liste]");
    await app.exec(
      `const el = document.querySelector("[role=dialog] textarea[aria-label=Liste]");
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, "Luc; Collé; M");
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
    );
    await find(app, "[data-paste-apply]", "Ajouter 1 personne");
    await closeSaving(app, "La liste de noms saisie n’a pas été ajoutée. L’ajouter avant de quitter ?");
  } finally {
    await app.stop();
  }
  assert.deepEqual(stored(), [...five, "Luc Collé"].sort());
  assert.ok(!existsSync(mark), "the list's mark is left behind");

  app = await new App({ dataDir, env }).start();
  try {
    assert.deepEqual(await endNotices(app), []);
    await openPeople(app);
    assert.equal(await app.exec("return document.querySelector('[data-testid=start-notice]')?.textContent ?? null"), null);
  } finally {
    await app.stop();
  }
});

// Waits for the preview or the file step's message; answers which one showed.
const outcome = (app) =>
  app.waitFor(
    () => app.exec(`const error = document.querySelector("[data-import-error]");
      if (error) return { error: error.textContent };
      return document.querySelector("[data-import-preview][aria-busy=false]") ? { preview: true } : null;`),
    { timeout: 60000, interval: 50 },
  );

// The page froze for a minute on a 15 MB cell before each value was held to
// its bound. Its longest stall swings with the machine's load (0.45 s to 4 s
// for the same run far beyond the cores): the bound asserted here is a hang
// bound that only such a freeze breaks; bench/import_large_ui.sh measures the
// stall against its target.
const FROZEN_MS = 30000;

test("a 50,000-row file and a 2,000-column file keep the page alive and say what they leave out", async (t) => {
  const dataDir = newDir("large");
  const rows = ["Prénom;Nom;Sexe;Naissance;Mobile;Groupe;Notes"];
  for (let i = 0; i < 50000; i++) {
    // The first person's note, drawn as the column's sample, is 15 MB long.
    const note = i === 0 ? "n".repeat(15 * 1024 * 1024) : "";
    rows.push(`Jean${i};Martin-${i};${i % 2 ? "F" : "M"};0${1 + (i % 9)}/03/1980;06 ${String(i).padStart(8, "0")};Groupe ${i % 8};${note}`);
  }
  const tall = join(dataDir, "grande-liste.csv");
  writeFileSync(tall, rows.join("\r\n") + "\r\n");
  const header = ["Prénom", "Nom", ...Array.from({ length: 1998 }, (_, i) => `c${i + 3}`)];
  const wide = join(dataDir, "large.csv");
  writeFileSync(wide, [header, ["Anne", "Roy"], ["Luc", "Roy"], ["Eva", "Roy"]].map((r) => r.join(";")).join("\n") + "\n");

  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    await startHeartbeat(app);
    await chooseFile(app, tall);
    assert.deepEqual(await outcome(app), { preview: true });
    const tallGap = await stopHeartbeat(app);
    t.diagnostic(`50,000 rows: longest stall of the page ${tallGap.toFixed(0)} ms`);
    assert.ok(tallGap < FROZEN_MS, `the page stalled ${tallGap} ms`);
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 5000 lignes · format tableur"]);
    const [notice] = await texts(app, "[data-import-notice]");
    assert.match(notice, /^Le fichier compte 50\s000 lignes : seules les 5\s000 premières sont lues\.$/u);
    assert.deepEqual((await texts(app, "[data-import-notice]")).slice(1), ["Ligne 2 : une valeur de plus de 4\u202f000 caractères est coupée."]);
    assert.deepEqual(await importCounts(app), { create: "5000 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
    // The preview draws its first rows, never thousands.
    assert.equal((await texts(app, "[data-import-preview] [data-import-action]")).length, 200);

    await clickButton(app, "Autre fichier");
    await find(app, "[role=dialog] [data-import-zone]");
    await startHeartbeat(app);
    await chooseFile(app, wide);
    assert.deepEqual(await outcome(app), { preview: true });
    // Every column offered is drawn, a few at a time.
    // (13 to 15 s at a load of ten times the cores: the bound is for a hang.)
    await app.waitFor(() => app.exec(`return document.querySelectorAll("select[data-import-column]").length === 200`), { timeout: 60000 });
    const wideGap = await stopHeartbeat(app);
    t.diagnostic(`2,000 columns: longest stall of the page ${wideGap.toFixed(0)} ms`);
    assert.ok(wideGap < FROZEN_MS, `the page stalled ${wideGap} ms`);
    assert.match((await texts(app, "[data-import-notice]"))[0], /^Le fichier compte 2\s000 colonnes : seules les 200 premières sont proposées\.$/u);
    assert.deepEqual(await importCounts(app), { create: "3 nouvelles", update: "0 mise à jour", same: "0 inchangée", check: "3 à vérifier" });

    // The 5,000 rows kept are imported without freezing the page either.
    await clickButton(app, "Autre fichier");
    await chooseFile(app, tall);
    assert.deepEqual(await outcome(app), { preview: true });
    await startHeartbeat(app);
    await clickButton(app, "Importer (5000 nouvelles, 0 mise à jour)");
    // 50 slices, each written, saved and drawn by the screen behind: a generous bound on a loaded machine.
    const success = await app.waitFor(() => app.exec(`return document.querySelector("[data-import-success]")?.textContent ?? null`), { timeout: 180000 });
    assert.equal(success, "5000 personnes ajoutées, 0 mise à jour.");
    const applyGap = await stopHeartbeat(app);
    t.diagnostic(`importing 5,000 rows: longest stall of the page ${applyGap.toFixed(0)} ms`);
    assert.ok(applyGap < FROZEN_MS, `the page stalled ${applyGap} ms`);
    const people = await savedPeople(app, (m) => Object.keys(m).length === 5000);
    assert.equal(Object.keys(people).length, 5000);
  } finally {
    await app.stop();
  }
});

test("a file removed after it was chosen gives a French message", async () => {
  const dataDir = newDir("gone");
  const file = join(dataDir, "liste.csv");
  writeFileSync(file, "Prénom;Nom\nAnne;Roy\nLuc;Roy\n");
  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    // The chosen file is held back from the dialog until it is gone from the disk.
    await app.exec(`window.addEventListener("change", (e) => { window.__held = e.target.files[0]; e.stopImmediatePropagation(); }, { capture: true, once: true });`);
    await chooseFile(app, file);
    await app.waitFor(() => app.exec(`return window.__held !== undefined`));
    rmSync(file);
    await app.exec(
      `const dt = new DataTransfer();
       dt.items.add(window.__held);
       const zone = document.querySelector("[data-import-zone]");
       zone.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));`,
    );
    assert.deepEqual(await outcome(app), {
      error: "Le fichier n’a pas pu être lu : il a été modifié, déplacé ou supprimé depuis qu’il a été choisi. Choisissez-le à nouveau.",
    });
  } finally {
    await app.stop();
  }
});
