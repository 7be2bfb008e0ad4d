// Faults found by trying the interface as a new user would: one write per
// click on the buttons that write, confirmation before emptying weeks, the
// person editor's "Annuler", same-name people in an import, a hostile
// workbook read off the page's thread, and French date fields whatever the
// system's language. Everything is read back from the native side with Yjs.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { deflateRawSync, constants as zlibConstants } from "node:zlib";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, sleep } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { click, clickButton, find, openPeople, setValue, texts } from "./lib/ui_people.mjs";
import { chooseFile, importCounts, importModules } from "./lib/ui_import.mjs";
import { mapNow, mondayOf, openPlanning } from "./lib/ui_planning.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const newDir = (what) => mkdtempSync(join(tmpdir(), `quorvel-repairs-${what}-`));
const allPrivileges = ["chairman", "prayer", "weekendChairman", "wtConductor", "wtReader", "publicTalk", "attendant", "microphone", "av", "stage"];
const names = ["Adam", "Basile", "Côme", "David", "Élie", "Fabien", "Gaël", "Henri", "Igor", "Jules", "Kévin", "Léon", "Marc", "Noé", "Oscar",
  "Pascal", "Quentin", "Rémi", "Samuel", "Théo", "Ugo", "Victor"];
const person = (id, extra) => ({
  id, firstName: "", lastName: "", gender: "M", status: "publisher", privileges: ["prayer"], active: true, appAccess: true, updatedAt: 1, ...extra,
});

let modules;
before(async () => {
  modules = await importModules();
});

async function accessibleAlert(app) {
  return app.waitFor(async () => {
    try {
      return await app.wd("GET", app.s("/alert/text"));
    } catch {
      return null;
    }
  });
}

test("automatic assignment: emptying asks first; a double click on Appliquer writes exactly the preview", async () => {
  const dataDir = newDir("apply");
  const week = mondayOf();
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    names.forEach((n, i) => {
      const id = `b${String(i).padStart(15, "0")}`;
      d.getMap("people").set(id, person(id, { firstName: n, lastName: "Test", privileges: allPrivileges }));
    });
  });
  const app = await new App({ dataDir }).start();
  try {
    const weeks = [0, 1, 2, 3].map((i) => new Date(Date.parse(week) + i * 7 * 86400000).toISOString().slice(0, 10));
    // A first result in the history, as after an earlier run.
    const first = await app.invoke("auto_assign", { req: { weeks, overwrite: false, apply: true } });
    assert.equal(first.ok, true, first.error);
    const filled = await mapNow(app, "assignments");
    assert.ok(Object.keys(filled).length >= 40, String(Object.keys(filled).length));

    await openPlanning(app, week);
    await clickButton(app, "Assigner automatiquement");
    await click(app, "[data-count='4']");
    await click(app, "input[data-redo]");
    await find(app, "[data-apply]");

    // Cancelled: the question names how many go, and every assignment stays.
    await clickButton(app, "Vider ces semaines");
    const question = await accessibleAlert(app);
    assert.equal(question, `Vider ces semaines supprime ${Object.keys(filled).length} attributions, y compris celles choisies à la main. Continuer ?`);
    await app.wd("POST", app.s("/alert/dismiss"), {});
    await sleep(300);
    assert.deepEqual(await mapNow(app, "assignments"), filled);

    // The preview as shown, then a real double click.
    const preview = await app.waitFor(async () => {
      const rows = await app.exec(`return [...document.querySelectorAll("[data-proposal]")].map((r) => [r.dataset.proposal, r.lastElementChild.textContent])`);
      return rows.length === Object.keys(filled).length ? rows : null;
    });
    const button = await find(app, "[data-apply]");
    await app.wd("POST", app.s("/actions"), {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: button[ELEMENT] }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
        ],
      }],
    });
    await app.waitFor(() => app.exec(`return document.querySelector("[data-apply]") === null`));
    await sleep(1500); // room for a second apply, were one sent
    const after = await mapNow(app, "assignments");
    const people = await mapNow(app, "people");
    const written = preview.map(([key]) => [key, `${people[after[key]?.personId]?.firstName} Test`]);
    assert.deepEqual(written, preview);
    assert.deepEqual(Object.keys(after).sort(), Object.keys(filled).sort());
  } finally {
    await app.stop();
  }
});

test("person editor: Annuler after a family absence leaves the document unchanged", async () => {
  const dataDir = newDir("family");
  const fam = { familyId: "family0000000001" };
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    const m = d.getMap("people");
    m.set("head000000000001", person("head000000000001", { firstName: "Paul", lastName: "Roy", familyHead: true, ...fam }));
    m.set("wife000000000001", person("wife000000000001", { firstName: "Anne", lastName: "Roy", gender: "F", ...fam }));
    m.set("son0000000000001", person("son0000000000001", { firstName: "Luc", lastName: "Roy", ...fam }));
  });
  const app = await new App({ dataDir }).start();
  try {
    const before = await mapNow(app, "people");
    await openPeople(app);
    await click(app, "[data-person-id='head000000000001']");
    await clickButton(app, "Disponibilités");
    await find(app, "[role=dialog] label", "Ajouter aussi aux membres de la famille (Anne, Luc)");
    await setValue(app, "Du", "2027-07-01");
    await setValue(app, "Au", "2027-07-15");
    await clickButton(app, "Ajouter l’absence");
    await find(app, "[role=dialog] *", "Du 1 juillet 2027 au 15 juillet 2027 · Toutes les réunions");
    await clickButton(app, "Annuler");
    await app.waitFor(() => app.exec(`return document.querySelector("[role=dialog]") === null`));
    await sleep(800);
    assert.deepEqual(await mapNow(app, "people"), before);
  } finally {
    await app.stop();
  }
});

test("own export imported again with a father and son of one name changes neither", async () => {
  const dataDir = newDir("homonyms");
  const stored = [
    person("pere000000000001", { firstName: "Pierre", lastName: "Petit", status: "elder", birth: "1958-04-02", baptism: "1975-06-01", phone: "06 11" }),
    person("fils000000000001", { firstName: "Pierre", lastName: "Petit", status: "unbaptized", birth: "1990-09-09", phone: "06 22" }),
    person("anne000000000001", { firstName: "Anne", lastName: "Roy", gender: "F", phone: "06 33", privileges: ["studentPart", "assistant"] }),
  ];
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    for (const p of stored) d.getMap("people").set(p.id, p);
  });
  // Anne's phone changed in the file, so the import has something to write.
  const file = join(dataDir, "tvl-personnes.csv");
  writeFileSync(file, modules.exportPeopleCsv(stored).replace("06 33", "07 44"));

  const app = await new App({ dataDir }).start();
  try {
    const before = await mapNow(app, "people");
    await openPeople(app);
    await clickButton(app, "Importer");
    await chooseFile(app, file);
    await find(app, "[role=dialog] h3", "Colonnes");
    assert.deepEqual(await importCounts(app), { create: "0 nouvelle", update: "1 mise à jour", same: "0 inchangée", check: "2 à vérifier" });
    const lines = await texts(app, "[data-import-preview] [data-import-action]");
    assert.equal(lines.length, 3);
    assert.ok(lines.slice(0, 2).every((l) => l.startsWith("Pierre Petit") && l.includes("plusieurs personnes portent ce nom") && l.endsWith("à vérifier")), lines.join("\n"));
    await clickButton(app, "Importer (0 nouvelle, 1 mise à jour)");
    await find(app, "[data-import-success]", "0 personne ajoutée, 1 mise à jour.");
    const after = await app.waitFor(async () => {
      const people = await mapNow(app, "people");
      return people.anne000000000001.phone === "07 44" ? people : null;
    });
    assert.deepEqual(after.pere000000000001, before.pere000000000001);
    assert.deepEqual(after.fils000000000001, before.fils000000000001);
  } finally {
    await app.stop();
  }
});

/** A 1.5 GiB sheet of blanks in about 1.5 MB: one flushed mebibyte repeated, then the end block. */
function bombSheet() {
  const piece = deflateRawSync(Buffer.alloc(1024 * 1024, 0x20), { finishFlush: zlibConstants.Z_FULL_FLUSH });
  return Buffer.concat([...Array.from({ length: 1536 }, () => piece), Buffer.from([0x03, 0x00])]);
}

test("a workbook that inflates to 1.5 GiB is refused while the window keeps answering", async () => {
  const dataDir = newDir("bomb");
  const path = join(dataDir, "personnes.xlsx");
  const bytes = await modules.buildZip([{ name: "xl/worksheets/sheet1.xml", deflated: bombSheet() }]);
  assert.ok(bytes.length < 2 * 1024 * 1024, String(bytes.length));
  writeFileSync(path, bytes);
  const app = await new App({ dataDir }).start();
  try {
    await openPeople(app);
    await clickButton(app, "Importer");
    await find(app, "[role=dialog] [data-import-zone]");
    // The longest gap between timer ticks while the file is read.
    await app.exec(`window.__gap = 0; let last = performance.now();
      window.__ticker = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 10);
      document.querySelector("input[data-import-file]").addEventListener("change", () => { window.__t0 = performance.now(); }, true);
      new MutationObserver((_m, o) => { if (document.querySelector("[data-import-error]")) { window.__t1 = performance.now(); o.disconnect(); } })
        .observe(document.body, { childList: true, subtree: true });`);
    const started = Date.now();
    await chooseFile(app, path);
    const sent = Date.now();
    const info = await app.invoke("app_info", {});
    const answered = Date.now() - sent;
    assert.equal(info.ok, true, info.error);
    const shown = await app.waitFor(() => app.exec(`return document.querySelector("[data-import-error]")?.textContent ?? null`), { timeout: 30000 });
    const refused = Date.now() - started;
    const [gap, inPage] = await app.exec(`clearInterval(window.__ticker); return [window.__gap, window.__t1 - window.__t0]`);
    console.log(`zip bomb: command answered in ${answered} ms; refused ${inPage.toFixed(0)} ms after the file was chosen ` +
      `(${refused} ms through the driver); longest gap between 10 ms page timers ${gap.toFixed(0)} ms`);
    assert.equal(shown, "Fichier Excel trop volumineux");
    // Read on the page's thread, this file blocked it (and the commands
    // asked through it) for 25 s and more; the bounds leave room for a loaded
    // machine, the benchmark holds the targets.
    assert.ok(answered < 15000, `command answered after ${answered} ms`);
    assert.ok(gap < 15000, `page blocked for ${gap} ms`);
    // The dialog still works: an ordinary file is read next.
    const csv = join(dataDir, "liste.csv");
    writeFileSync(csv, "Prénom;Nom\nJean;Dupont\n");
    await chooseFile(app, csv);
    await find(app, "[role=dialog] h3", "Colonnes");
  } finally {
    await app.stop();
  }
});

test("date, month and time fields read French under a C locale", async () => {
  const app = await new App({ dataDir: newDir("locale"), env: { LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LANGUAGE: "" } }).start();
  try {
    await app.waitFor(() => app.exec("return document.querySelector('#root')?.children.length > 0"));
    const seen = await app.exec(`return [navigator.language, new Intl.DateTimeFormat().resolvedOptions().locale,
      new Date(Date.UTC(2026, 11, 13, 19)).toLocaleString(undefined, { timeZone: "UTC", dateStyle: "short", timeStyle: "short" })]`);
    assert.deepEqual(seen, ["fr-FR", "fr-FR", "13/12/2026 19:00"]);
    await app.exec(`document.body.insertAdjacentHTML("beforeend", '<div id="probe" style="position:fixed;top:8px;left:300px;z-index:99;background:white;padding:16px;font-size:20px"><input type="date" value="2026-12-13"> <input type="month" value="2026-12"> <input type="time" value="19:00"></div>')`);
    await sleep(300);
    await app.screenshot("repairs_french_fields.png");
  } finally {
    await app.stop();
  }
});

test("week tiles and people cards show their whole labels at the default width and at 1040 px", async () => {
  const dataDir = newDir("labels");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    const m = d.getMap("people");
    m.set("p1", person("p1", { firstName: "Jean", lastName: "Morel", pioneer: "regular", privileges: allPrivileges }));
    m.set("p2", person("p2", { firstName: "Léa", lastName: "Roy", gender: "F", pioneer: "continuousAuxiliary", privileges: ["studentPart", "assistant"] }));
  });
  const app = await new App({ dataDir }).start();
  try {
    // Cut texts: wider or taller than their box.
    const cut = (css) => app.exec(`return [...document.querySelectorAll(arguments[0])]
      .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1).map((e) => e.textContent)`, [css]);
    for (const [width, height] of [[1360, 880], [1040, 700]]) {
      await app.wd("POST", app.s("/window/rect"), { width, height });
      await app.waitFor(async () => (await app.exec("return window.innerWidth")) === width);
      // A strip holding weeks over two months and over a new year.
      await openPlanning(app, "2026-12-07");
      assert.deepEqual(await cut("[data-week] > span"), [], `tiles at ${width} px`);
      await openPeople(app);
      await find(app, "[data-person-id=p1]");
      assert.deepEqual(await cut("[data-person-id] .text-muted"), [], `cards at ${width} px`);
      assert.deepEqual(await texts(app, "[data-person-id] .text-muted"),
        ["Proclamateur baptisé · Pionnier permanent · 10 attributions", "Proclamateur baptisé · Pionnier aux. continu · 2 attributions"]);
    }
  } finally {
    await app.stop();
  }
});
