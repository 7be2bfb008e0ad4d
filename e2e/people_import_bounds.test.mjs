// The ways into the people list in the real program, held to their bounds:
// a cell of 15 MB, a paste of 5,000 lines, a quote never closed, a close
// while an import is being written, and a file changed after its choice.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, mkdtempSync, statSync, truncateSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, alive, sleep } from "./lib/app.mjs";
import { readLog } from "./lib/held_fields.mjs";
import { loadDoc, mapJson } from "./lib/ydoc.mjs";
import { clickButton, find, openPeople, savedPeople, texts } from "./lib/ui_people.mjs";
import { chooseFile, chooseThenChange, importCounts, importOutcome, startHeartbeat, stopHeartbeat } from "./lib/ui_import.mjs";

const newDir = (what) => mkdtempSync(join(tmpdir(), `quorvel-import-${what}-`));
const listOf = (n, row = (i) => `P${i};Roy;${i % 2 ? "F" : "M"};note ${i}`) =>
  ["Prénom;Nom;Sexe;Notes", ...Array.from({ length: n }, (_, i) => row(i))].join("\r\n") + "\r\n";

async function openImport(app) {
  await openPeople(app);
  await clickButton(app, "Importer");
  await find(app, "[role=dialog] [data-import-zone]");
}

// The page froze 68 s on a 15 MB cell and 31 s on a 5,000-line paste before
// their values were bounded and read off its thread; the figures of a quiet
// page are the benchmark's (bench/import_bounds_ui.sh). This bound only says
// that the page was never frozen for long, whatever the machine's load (a
// loaded machine stalls it some seconds; those freezes were far longer).
const STALL_BOUND_MS = 20000;

test("a 15 MB cell and a 5,000-line paste: counts, bounded values, and the page never frozen", async (t) => {
  const dataDir = newDir("bounds");
  const file = join(dataDir, "notes.csv");
  writeFileSync(file, listOf(20, (i) => `P${i};Roy;F;${i === 6 ? "x".repeat(15 * 1024 * 1024) : `note ${i}`}`));
  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    await startHeartbeat(app);
    await chooseFile(app, file);
    assert.deepEqual(await importOutcome(app), { preview: true });
    const readGap = await stopHeartbeat(app);
    t.diagnostic(`one 15 MB cell: longest stall of the page ${readGap.toFixed(0)} ms`);
    assert.ok(readGap < STALL_BOUND_MS, `the page stalled ${readGap} ms`);
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 20 lignes · format tableur"]);
    assert.deepEqual(await texts(app, "[data-import-notice]"), ["Ligne 8 : une valeur de plus de 4\u202f000 caractères est coupée."]);
    assert.deepEqual(await importCounts(app), { create: "20 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
    await clickButton(app, "Importer (20 nouvelles, 0 mise à jour)");
    await find(app, "[data-import-success]", "20 personnes ajoutées, 0 mise à jour.");
    const people = await savedPeople(app, (m) => Object.keys(m).length === 20);
    const notes = Object.values(people).map((p) => p.notes.length).sort((a, b) => b - a);
    assert.deepEqual(notes.slice(0, 2), [4000, 7]);

    // The paste list, 5,000 lines pasted at once, then added.
    await clickButton(app, "Ou coller une simple liste de noms");
    await find(app, "[role=dialog] textarea[aria-label=Liste]");
    const lines = Array.from({ length: 5000 }, (_, i) => `Léa${i}; Morel; ${i % 2 ? "F; proclamatrice pionnière permanente" : "M; ancien"}`);
    await startHeartbeat(app);
    await app.exec(
      `const [el, value] = arguments;
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, value);
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      [await find(app, "[role=dialog] textarea[aria-label=Liste]"), lines.join("\n")],
    );
    await find(app, "[role=dialog] button", "Ajouter 5000 personnes");
    assert.equal((await texts(app, "[data-paste-preview] > *")).length, 30);
    const pasteGap = await stopHeartbeat(app);
    t.diagnostic(`pasting 5,000 lines: longest stall of the page ${pasteGap.toFixed(0)} ms`);
    assert.ok(pasteGap < STALL_BOUND_MS, `the page stalled ${pasteGap} ms`);

    await startHeartbeat(app);
    await clickButton(app, "Ajouter 5000 personnes");
    // The dialog says how far the writes are while they go on.
    const progress = await app.waitFor(
      () => app.exec(`return document.querySelector("[data-import-progress]")?.textContent ?? (document.querySelector("[role=dialog] textarea") ? null : "closed")`),
      { timeout: 60000, interval: 20 },
    );
    assert.match(progress, /^Enregistrement… [\d\u202f]+ sur 5\u202f000$|^closed$/u);
    await app.waitFor(() => app.exec(`return document.querySelector("[role=dialog] textarea") === null`), { timeout: 180000 });
    const addGap = await stopHeartbeat(app);
    t.diagnostic(`adding 5,000 pasted people: longest stall of the page ${addGap.toFixed(0)} ms (progress seen: ${progress})`);
    assert.ok(addGap < STALL_BOUND_MS, `the page stalled ${addGap} ms`);
    const all = await savedPeople(app, (m) => Object.keys(m).length === 5020);
    const pasted = Object.values(all).filter((p) => p.lastName === "Morel");
    assert.equal(pasted.length, 5000);
    const lea = pasted.find((p) => p.firstName === "Léa4999");
    assert.deepEqual([lea.gender, lea.status, lea.pioneer, lea.active], ["F", "publisher", "regular", true]);
    assert.equal(pasted.find((p) => p.firstName === "Léa0").status, "elder");
  } finally {
    await app.stop();
  }
});

test("a quote never closed is named with its line in the preview, and every row is still read", async () => {
  const dataDir = newDir("quote");
  const file = join(dataDir, "liste.csv");
  writeFileSync(file, listOf(5000, (i) => `P${i};Roy;F;${i === 1 ? "\"clé du local" : `note ${i}`}`));
  const app = await new App({ dataDir }).start();
  try {
    await openImport(app);
    await chooseFile(app, file);
    assert.deepEqual(await importOutcome(app), { preview: true });
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 5000 lignes · format tableur"]);
    assert.deepEqual(await texts(app, "[data-import-notice]"), [
      "Ligne 3 : un guillemet ouvert n’est jamais refermé (il prenait 4\u202f999 lignes jusqu’à la fin du fichier) ; il est lu comme un caractère ordinaire.",
    ]);
    assert.deepEqual(await importCounts(app), { create: "5000 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
  } finally {
    await app.stop();
  }
});

// Imports the 5,000 rows of `file` and comes back once the first slices are
// stored and the dialog shows how far it is; the program's pid.
async function writingFiveThousand(app, file) {
  await openImport(app);
  await chooseFile(app, file);
  assert.deepEqual(await importOutcome(app), { preview: true });
  const pid = app.pid();
  await clickButton(app, "Importer (5000 nouvelles, 0 mise à jour)");
  const progress = await app.waitFor(() => app.exec(`return document.querySelector("[data-import-progress]")?.textContent ?? null`), {
    interval: 20,
  });
  assert.match(progress, /^Enregistrement… [\d\u202f]+ sur 5\u202f000$/u);
  return pid;
}

test("closing the window while 5,000 rows are being written keeps all of them", async () => {
  const dataDir = newDir("close");
  const file = join(dataDir, "liste.csv");
  writeFileSync(file, listOf(5000));
  // A close that outlasts its bound asks whether to wait (past 5 s, which a
  // loaded machine reaches): every question is answered with what keeps the
  // data: « Attendre », the first answer, or « Enregistrer » where offered.
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "Enregistrer\n".repeat(100));
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    // Closed once the first slices are stored and the dialog shows how far it is.
    const pid = await writingFiveThousand(app, file);
    try {
      await app.exec("setTimeout(() => window.close(), 0)");
    } catch {}
    await app.waitFor(() => !alive(pid), { timeout: 120000 });
    for (const asked of readLog(answers).filter((e) => e.kind === "question"))
      assert.ok(asked.buttons[0] === "Attendre" || asked.buttons.includes("Enregistrer"), `a question whose answers may lose the rows: ${JSON.stringify(asked)}`);
    const people = mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people");
    assert.equal(Object.keys(people).length, 5000);
  } finally {
    await app.stop();
  }
});

test("a file changed after it was chosen is refused, whether cut, rewritten or appended to", async () => {
  const dataDir = newDir("changed");
  const app = await new App({ dataDir }).start();
  const original = listOf(50);
  try {
    await openImport(app);
    // A change made seconds after the file was written, as an edit is; the
    // platform tells the time of change to the second only, so a file cut
    // within the same second is read padded with zeros, and is refused too.
    const later = (path) => {
      const { atime, mtimeMs } = statSync(path);
      utimesSync(path, atime, new Date(mtimeMs + 3000));
    };
    const changes = [
      ["cut within the second", (path) => truncateSync(path, 100)],
      ["cut", (path) => (truncateSync(path, 100), later(path))],
      ["rewritten", (path) => (writeFileSync(path, listOf(50, (i) => `Q${i};Roy;M;autre ${i}`).replace(/^/, "Liste\r\n")), later(path))],
      ["appended to", (path) => (appendFileSync(path, "Zoé;Roy;F;ajoutée\r\n"), later(path))],
    ];
    for (const [name, change] of changes) {
      const path = join(dataDir, `${name.replace(/ /g, "-")}.csv`);
      writeFileSync(path, original);
      await chooseThenChange(app, path, () => change(path));
      assert.deepEqual(await importOutcome(app), { error: "Le fichier a changé depuis qu’il a été choisi. Choisissez-le à nouveau." }, name);
    }
    // Unchanged, the same way in reads.
    const path = join(dataDir, "same.csv");
    writeFileSync(path, original);
    await chooseThenChange(app, path, () => {});
    assert.deepEqual(await importOutcome(app), { preview: true });
    assert.deepEqual(await importCounts(app), { create: "50 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
  } finally {
    await app.stop();
  }
});

test("a signal while 5,000 rows are being written: all of them on disk, or the next start says how many were kept", async () => {
  const dataDir = newDir("signal");
  const file = join(dataDir, "liste.csv");
  writeFileSync(file, listOf(5000));
  const app = await new App({ dataDir }).start();
  try {
    const pid = await writingFiveThousand(app, file);
    process.kill(pid, "SIGTERM");
    await app.waitFor(() => !alive(pid), { timeout: 60000 });
  } finally {
    await app.stop();
  }
  const kept = Object.keys(mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people")).length;
  const again = await new App({ dataDir }).start();
  try {
    await again.waitFor(() => again.exec("return !!document.querySelector('main[data-screen]')"), { timeout: 20000 });
    const said = () => again.exec(`return document.querySelector("[data-testid=start-notice]")?.textContent ?? null`);
    if (kept === 5000) {
      // Written whole: nothing to tell.
      await sleep(1000);
      assert.equal(await said(), null);
    } else {
      const count = kept.toLocaleString("fr-FR");
      // The words agree with the count: the singular for 0 and 1.
      const rows =
        kept === 0
          ? "aucune ligne sur 5\u202f000 n’a été enregistrée. Importez de nouveau le fichier."
          : `${count} ${kept === 1 ? "ligne" : "lignes"} sur 5\u202f000 ${kept === 1 ? "a été enregistrée" : "ont été enregistrées"}. Importez de nouveau le fichier pour le reste.`;
      assert.equal(await again.waitFor(said, { timeout: 20000 }), `L’import de personnes a été interrompu par la fermeture de TVL : ${rows}`);
    }
  } finally {
    await again.stop();
  }
});
