// Lists pasted into the real program's paste list, read as the file import
// reads a file: stray quotes told before anything is added, and a CSV export
// with its title row read by its column titles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { loadDoc, mapJson } from "./lib/ydoc.mjs";
import { clickButton, find, openPeople, savedMap, texts } from "./lib/ui_people.mjs";
import { chooseFile, importCounts, importOutcome } from "./lib/ui_import.mjs";

const newDir = (what) => mkdtempSync(join(tmpdir(), `quorvel-paste-${what}-`));
const AREA = "[role=dialog] textarea[aria-label=Liste]";

/** The paste list's text set as a paste sets it; answers once the button shows `button`. */
async function pasteText(app, text, button) {
  const set = async (value) =>
    app.exec(
      `const [el, value] = arguments;
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, value);
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      [await find(app, AREA), value],
    );
  // Emptied first, so that the button read below is the new text's.
  const shows = (label) =>
    app.waitFor(() => app.exec(`return document.querySelector("[data-paste-apply]")?.textContent === arguments[0]`, [label]), {
      timeout: 60000,
      interval: 50,
    });
  await set("");
  await shows("Ajouter 0 personne");
  await set(text);
  await shows(button);
}

// The people stored now (none before the first save).
function storedPeople(app) {
  const file = join(app.dataDir, "congregation.ydoc");
  return existsSync(file) ? Object.values(mapJson(loadDoc(file), "people")) : [];
}

const runOn = (line, lines) =>
  `Ligne ${line} : un guillemet ouvert prenait ${lines} lignes en une seule valeur, jusqu’à un guillemet suivi de texte ; il est lu comme un caractère ordinaire.`;
const unclosed = (line, lines) =>
  `Ligne ${line} : un guillemet ouvert n’est jamais refermé (il prenait ${lines} lignes jusqu’à la fin du fichier) ; il est lu comme un caractère ordinaire.`;

test("two stray quotes 3,000 rows apart in 5,000: the file's preview and the paste list name row 2 before anything is added", async () => {
  const dataDir = newDir("quotes");
  const file = join(dataDir, "liste.csv");
  const row = (i) => `P${i};Roy;F;${i === 1 || i === 3000 ? '"' : ""}note ${i}`;
  writeFileSync(file, ["Prénom;Nom;Sexe;Notes", ...Array.from({ length: 5000 }, (_, i) => row(i))].join("\r\n") + "\r\n");
  const app = await new App({ dataDir }).start();
  try {
    await openPeople(app);
    await clickButton(app, "Importer");
    await find(app, "[role=dialog] [data-import-zone]");
    await chooseFile(app, file);
    assert.deepEqual(await importOutcome(app), { preview: true });
    // Row 2 is on line 3, below the title row.
    assert.deepEqual(await texts(app, "[data-import-notice]"), [runOn(3, "3\u202f000"), unclosed("3\u202f002", "2\u202f000")]);
    assert.deepEqual(await texts(app, "[data-import-summary]"), ["· 5000 lignes · format tableur"]);
    assert.deepEqual(await importCounts(app), { create: "5000 nouvelles", update: "0 mise à jour", same: "0 inchangée" });
    assert.equal(storedPeople(app).length, 0);

    // Back to the file step, whose link opens the paste list.
    await clickButton(app, "Autre fichier");
    await clickButton(app, "Ou coller une simple liste de noms");
    await pasteText(app, Array.from({ length: 5000 }, (_, i) => row(i)).join("\n"), "Ajouter 5000 personnes");
    assert.deepEqual(await texts(app, "[data-paste-notice]"), [runOn(2, "3\u202f000"), unclosed("3\u202f001", "2\u202f000")]);
    assert.equal(storedPeople(app).length, 0);
    await clickButton(app, "Ajouter 5000 personnes");
    await app.waitFor(() => app.exec(`return document.querySelector(arguments[0]) === null`, [AREA]), { timeout: 180000 });
    const people = Object.values(await savedMap(app, "people", (m) => Object.keys(m).length === 5000, { timeout: 60000 }));
    assert.ok(["P2", "P2999", "P3001"].every((name) => people.some((p) => p.firstName === name)));
  } finally {
    await app.stop();
  }
});

test("a CSV export pasted with its title row is read as the file import reads it", async (t) => {
  const app = await new App({ dataDir: newDir("export") }).start();
  try {
    await openPeople(app);
    await clickButton(app, "Importer");
    await clickButton(app, "Ou coller une simple liste de noms");
    const cases = [
      ["a title row and 5,000 people", ["Prénom;Nom;Sexe", ...Array.from({ length: 5000 }, (_, i) => `P${i};Roy;F`)].join("\r\n"),
        "Ajouter 5000 personnes", ["P0 Roy · Proclamateur baptisé", "P1 Roy · Proclamateur baptisé"]],
      ["last name first", "Nom;Prénom;Sexe\nDupont;Jean;M\nMorel;Léa;F", "Ajouter 2 personnes",
        ["Jean Dupont · Proclamateur baptisé", "Léa Morel · Proclamateur baptisé"]],
      ["a number column first", "N°;Prénom;Nom;Statut\n1;Jean;Dupont;ancien\n2;Léa;Morel;", "Ajouter 2 personnes",
        ["Jean Dupont · Ancien", "Léa Morel · Proclamateur baptisé"]],
      ["a quoted comma", 'Prénom,Nom,Notes\nJean,"Dupont, dit Jeannot","a, b"\nLéa,Morel,', "Ajouter 2 personnes",
        ["Jean Dupont, dit Jeannot · Proclamateur baptisé", "Léa Morel · Proclamateur baptisé"]],
      ["a plain list of names", "Jean Dupont\nLéa Morel", "Ajouter 2 personnes",
        ["Jean Dupont · Proclamateur baptisé", "Léa Morel · Proclamateur baptisé"]],
    ];
    for (const [name, text, button, badges] of cases) {
      await t.test(name, async () => {
        await pasteText(app, text, button);
        assert.deepEqual((await texts(app, "[data-paste-preview] > *")).slice(0, badges.length), badges);
        assert.deepEqual(await texts(app, "[data-paste-notice]"), []);
      });
    }
    // The last export read is the one added: its values as read, its notes included.
    await pasteText(app, cases[3][1], "Ajouter 2 personnes");
    await clickButton(app, "Ajouter 2 personnes");
    const people = Object.values(await savedMap(app, "people", (m) => Object.keys(m).length === 2, { timeout: 60000 }));
    assert.deepEqual(
      people.map((p) => [p.firstName, p.lastName, p.notes ?? ""]).sort(),
      [["Jean", "Dupont, dit Jeannot", "a, b"], ["Léa", "Morel", ""]],
    );
  } finally {
    await app.stop();
  }
});

test("50,000 lines pasted: the box keeps the 5,000 read and the notice counts every line", async () => {
  const app = await new App({ dataDir: newDir("large") }).start();
  try {
    await openPeople(app);
    await clickButton(app, "Importer");
    await clickButton(app, "Ou coller une simple liste de noms");
    const lines = Array.from({ length: 50000 }, (_, i) => `P${i}; Roy; F`);
    // As the clipboard hands a paste to the box.
    await app.exec(
      `const [el, value] = arguments;
       el.focus();
       const data = new DataTransfer();
       data.setData("text/plain", value);
       el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`,
      [await find(app, AREA), lines.join("\n")],
    );
    await app.waitFor(() => app.exec(`return document.querySelector("[data-paste-apply]")?.textContent === "Ajouter 5000 personnes"`), {
      timeout: 60000,
    });
    assert.equal(await app.exec(`return document.querySelector(arguments[0]).value`, [AREA]), lines.slice(0, 5000).join("\n") + "\n");
    assert.deepEqual(await texts(app, "[data-paste-notice]"), ["La liste compte 50\u202f000 lignes : seules les 5\u202f000 premières sont lues."]);
  } finally {
    await app.stop();
  }
});
