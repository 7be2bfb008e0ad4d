import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, started } from "./lib/app.mjs";
import { notABackup } from "./lib/texts.mjs";
import { Y, loadDoc, mapJson, writeDoc } from "./lib/ydoc.mjs";
import {
  addWeeks,
  click,
  clickText,
  deviceJson,
  goTo,
  leaveField,
  setTime,
  text,
  texts,
  thisMonday,
  typeOver,
  waitSaved,
} from "./lib/ui_home.mjs";

const newDir = () => mkdtempSync(join(tmpdir(), "quorvel-home-"));
// A coming week without its workbook, in the default build (no publications' address).
const waitingWeek = "À importer avec « Importer un EPUB »";

function greetingNow() {
  const h = new Date().getHours();
  return h < 12 ? "Bonjour" : h < 18 ? "Bon après-midi" : "Bonsoir";
}

test("the home screen of an empty document", async () => {
  const app = await started(new App());
  try {
    await app.waitFor(() => text(app, "[data-testid=automation-line]"));
    assert.equal(await text(app, "header h1"), greetingNow());
    assert.match(await text(app, "header h1 + div"), /^Mon assemblée · semaine du \d/);
    assert.equal(await text(app, "[data-testid=this-week-title]"), "Programme pas encore importé");
    const slots = await app.exec(
      `return [...document.querySelectorAll('[data-testid=key-slots] [data-slot]')].map((e) =>
         [e.dataset.slot, e.children[0].textContent, ...[...e.children[1].children].map((c) => c.textContent)])`,
    );
    assert.deepEqual(slots, [
      ["mw.chairman", "", "Président", "À attribuer"],
      ["we.chairman", "", "Week-end · Président", "À attribuer"],
      ["we.speaker", "", "Week-end · Orateur", "À attribuer"],
      ["we.wtConductor", "", "Week-end · Conducteur Tour de Garde", "À attribuer"],
    ]);
    assert.equal(await text(app, "[data-testid=filler-cell]"), null);
    const rows = await app.exec(
      "return [...document.querySelectorAll('[data-testid=coming-weeks] [data-week]')].map((e) => [e.dataset.week, e.children[1].textContent, e.children[3].textContent])",
    );
    const monday = thisMonday();
    assert.deepEqual(
      rows,
      [0, 1, 2, 3, 4, 5].map((i) => [addWeeks(monday, i), waitingWeek, "0/14"]),
    );
    assert.equal(await text(app, "[data-testid=progress-percent]"), "0%");
    assert.equal(await text(app, "[data-testid=progress-free]"), "56 parties encore libres");
    assert.equal(
      await text(app, "[data-testid=sharing-line]"),
      "Pas encore partagé. Un dossier iCloud, Dropbox ou OneDrive suffit, sans serveur.",
    );
    // The automation line follows the native state, whatever its configuration.
    const auto = await app.invoke("auto_state", {});
    const line = await text(app, "[data-testid=automation-line]");
    if (auto.ok && auto.value?.sourceConfigured === false) assert.match(line, /^Cette version de TVL a été construite sans l’adresse des publications/);
    else if (auto.ok && auto.value?.config?.enabled) assert.match(line, /^Dernière vérification /);
    else if (!auto.ok || !auto.value?.running) assert.equal(line, "En pause : les fichiers ne sont plus téléchargés.");
    assert.ok(await text(app, "[data-testid=first-steps]"));
    await app.screenshot("home-empty.png");

    await clickText(app, "[data-testid=first-steps] button", "Ajouter des personnes");
    await app.waitFor(() => app.exec("return document.querySelector('main').dataset.screen === 'people'"));
  } finally {
    await app.stop();
  }
});

test("the home screen of a planned document", async () => {
  const dataDir = newDir();
  const w0 = thisMonday();
  const [w1, w2, w3] = [1, 2, 3].map((i) => addWeeks(w0, i));
  const part = (n, section, kind, title, extra = {}) => ({ n, section, kind, title, minutes: 5, ...extra });
  const at = { at: 1765600000000, by: "Test" };
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("settings").set("name", "Harvelin Nord");
    const people = d.getMap("people");
    people.set("p1", { id: "p1", firstName: "Élise", lastName: "Martin", gender: "F", active: true, updatedAt: 1 });
    people.set("p2", { id: "p2", firstName: "Luc", lastName: "Bernard", gender: "M", active: false, updatedAt: 1 });
    const programs = d.getMap("programs");
    programs.set(w0, {
      weekOf: w0,
      updatedAt: 1,
      midweek: {
        label: "",
        bibleReading: "ÉSAÏE 1-2",
        songs: [1, 2, 3],
        source: "mwb_202501",
        parts: [
          part(1, "treasures", "talk", "Un discours"),
          part(2, "treasures", "gems", "Perles spirituelles"),
          part(3, "treasures", "reading", "Lecture de la Bible"),
          part(4, "apply", "student", "Engage la conversation"),
          part(5, "apply", "student", "Entretiens l’intérêt"),
          part(6, "apply", "student", "Discours", { maleOnly: true }),
          part(7, "living", "living", "Besoins locaux"),
          part(8, "living", "cbs", "Étude biblique de l’assemblée"),
        ],
      },
      weekend: { wtTitle: "Restons vigilants" },
    });
    programs.set(w1, { weekOf: w1, updatedAt: 1, event: "Mémorial" });
    programs.set(w2, {
      weekOf: w2,
      updatedAt: 1,
      midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: [part(1, "treasures", "talk", "Discours")] },
    });
    const a = d.getMap("assignments");
    for (const slot of ["mw.chairman", "mw.part.1", "mw.part.3"]) a.set(`${w0}|${slot}`, { personId: "p2", ...at });
    a.set(`${w0}|we.speaker`, { name: "Frère Invité", ...at });
    a.set(`${w0}|du.av`, { personId: "p1", ...at });
    for (const slot of ["du.attendant1", "du.attendant2", "du.mic1", "du.mic2", "du.av", "du.stage", "mw.chairman"]) {
      a.set(`${w1}|${slot}`, { personId: "p1", ...at });
    }
    a.set(`${w3}|we.chairman`, { personId: "gone", ...at });
  });
  const app = await started(new App({ dataDir }));
  try {
    await app.waitFor(async () => (await text(app, "[data-testid=this-week-title]")) === "ÉSAÏE 1-2");
    assert.match(await text(app, "header h1 + div"), /^Harvelin Nord · semaine du /);
    assert.match(await text(app, "[data-testid=this-week]"), /Tour de Garde : Restons vigilants/);
    const slots = await app.exec(
      `return [...document.querySelectorAll('[data-testid=key-slots] [data-slot]')].map((e) =>
         [e.children[0].textContent, ...[...e.children[1].children].map((c) => c.textContent)].join(" | "))`,
    );
    // The avatar's initials, or nothing for the empty circle; the label; the assignee.
    assert.deepEqual(slots, [
      "LB | Président | Luc Bernard",
      "LB | Un discours | Luc Bernard",
      "LB | Lecture de la Bible | Luc Bernard",
      " | Étude biblique de l’assemblée | À attribuer",
      " | Week-end · Président | À attribuer",
      "FI | Week-end · Orateur | Frère Invité",
      " | Week-end · Conducteur Tour de Garde | À attribuer",
    ]);
    assert.notEqual(await text(app, "[data-testid=filler-cell]"), null);
    const rows = await app.exec(
      "return [...document.querySelectorAll('[data-testid=coming-weeks] [data-week]')].map((e) => [e.children[1].textContent, e.children[3].textContent])",
    );
    // 25 places in the imported week (one student part for brothers only),
    // 6 in the event week, the typed week's own parts, 14 without programme.
    assert.deepEqual(rows, [
      ["ÉSAÏE 1-2", "5/25"],
      ["Mémorial", "6/6"],
      ["", "0/15"],
      // The entry of a person deleted elsewhere holds nothing.
      [waitingWeek, "0/14"],
      [waitingWeek, "0/14"],
      [waitingWeek, "0/14"],
    ]);
    // 11 of 60: 18.3 %.
    assert.equal(await text(app, "[data-testid=progress-percent]"), "18%");
    assert.equal(await text(app, "[data-testid=progress-free]"), "49 parties encore libres");
    assert.equal(await text(app, "[data-testid=first-steps]"), null, "an inactive person is somebody too");
    await app.screenshot("home-planned.png");

    // A coming week opens the board on that week, also on the next visit.
    await click(app, `[data-week="${w1}"]`);
    await app.waitFor(() => app.exec("return document.querySelector('main').dataset.screen === 'planning'"));
  } finally {
    await app.stop();
  }
});

test("every setting lands in the document under its own key, the names in device.json", async () => {
  const app = await started(new App());
  try {
    await goTo(app, "Réglages");
    await app.waitFor(() => text(app, "[data-testid=version-line]"));
    assert.equal(await text(app, "[data-testid=version-line]"), "TVL · version 0.2.0");
    assert.equal(await app.exec("return document.querySelector('[data-testid=congregation-name]').value"), "Mon assemblée");

    await typeOver(app, "[data-testid=congregation-name]", "  Harvelin Sud  ");
    await leaveField(app);
    await click(app, "[data-testid=midweek-day] option[value='7']");
    await click(app, "[data-testid=weekend-day] option[value='6']");
    await setTime(app, "[data-testid=midweek-time]", "18:45");
    await setTime(app, "[data-testid=weekend-time]", "09:30");
    await clickText(app, "label span", "Classe auxiliaire");
    await clickText(app, "label span", "Séparer les familles");
    const expected = {
      name: "Harvelin Sud",
      midweekDay: 7,
      weekendDay: 6,
      midweekTime: "18:45",
      weekendTime: "09:30",
      auxClass: true,
      familyApart: true,
    };
    const settings = await waitSaved(app, "settings", (m) => Object.keys(m).length === 7 && m.familyApart === true);
    assert.deepEqual(settings, expected);
    assert.equal(await text(app, "aside [data-congregation-name]"), "Harvelin Sud");

    // Blanks keep the stored name; a visit without change writes nothing.
    await typeOver(app, "[data-testid=congregation-name]", "   ");
    await leaveField(app);
    await click(app, "[data-testid=congregation-name]");
    await leaveField(app);
    await clickText(app, "label span", "Classe auxiliaire");
    assert.deepEqual(
      await waitSaved(app, "settings", (m) => m.auxClass === false),
      { ...expected, auxClass: false },
    );

    // A cleared meeting time stores nothing and shows its last value again.
    await setTime(app, "[data-testid=midweek-time]", "");
    await clickText(app, "label span", "Séparer les familles");
    assert.deepEqual(
      await waitSaved(app, "settings", (m) => m.familyApart === false),
      { ...expected, auxClass: false, familyApart: false },
    );
    assert.equal(await app.exec("return document.querySelector('[data-testid=midweek-time]').value"), "18:45");

    const before = deviceJson(app);
    await typeOver(app, "[data-testid=user-name]", "  Jeanne Roy  ");
    await leaveField(app);
    await typeOver(app, "[data-testid=device-name]", " Poste de la salle ");
    await leaveField(app);
    await app.waitFor(() => deviceJson(app).deviceName === "Poste de la salle");
    assert.equal(deviceJson(app).userName, "Jeanne Roy");
    assert.equal(deviceJson(app).deviceId, before.deviceId);

    await typeOver(app, "[data-testid=device-name]", "  ");
    await leaveField(app);
    await typeOver(app, "[data-testid=user-name]", "");
    await leaveField(app);
    await app.waitFor(() => deviceJson(app).userName === "");
    assert.equal(deviceJson(app).deviceName, "Poste de la salle");
    await app.screenshot("settings.png");
  } finally {
    await app.stop();
  }
});

test("the appearance chosen survives a restart", async () => {
  const dataDir = newDir();
  const first = await started(new App({ dataDir }));
  try {
    await goTo(first, "Réglages");
    await clickText(first, "[data-theme-choice]", "Sombre");
    assert.equal(await first.exec("return document.documentElement.classList.contains('dark')"), true);
    assert.equal(await first.exec("return localStorage.getItem('theme')"), "dark");
    await first.closeWindow();
  } finally {
    await first.stop();
  }
  // Local storage is kept in the web view's profile inside the data directory.
  assert.ok(existsSync(join(dataDir, "webview", "data", "localstorage")), "no local storage in the data directory");

  const second = await started(new App({ dataDir }));
  try {
    assert.equal(await second.exec("return localStorage.getItem('theme')"), "dark");
    assert.equal(await second.exec("return document.documentElement.classList.contains('dark')"), true);
    await goTo(second, "Réglages");
    assert.equal(await second.exec("return document.querySelector('[data-theme-choice=dark]').getAttribute('aria-pressed')"), "true");
    await clickText(second, "[data-theme-choice]", "Clair");
    assert.equal(await second.exec("return document.documentElement.classList.contains('dark')"), false);
    await second.screenshot("settings-light.png");
  } finally {
    await second.stop();
  }
});

test("export and restore go through the real dialogs; their failures show", async () => {
  const dataDir = newDir();
  const out = newDir();
  const answers = join(out, "answers.txt");
  const exported = join(out, "copie.ydoc");
  const other = join(out, "autre.ydoc");
  const broken = join(out, "cassee.ydoc");
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("settings").set("name", "Harvelin");
    d.getMap("people").set("p1", { id: "p1", firstName: "Élise", lastName: "Martin", updatedAt: 1 });
  });
  writeDoc(other, (d) => {
    d.getMap("people").set("p9", { id: "p9", firstName: "Anne", lastName: "Roy", updatedAt: 2 });
  });
  writeFileSync(broken, "pas une sauvegarde\n");
  writeFileSync(answers, [exported, "", other, broken, ""].join("\n") + "\n");
  const app = await started(new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }));
  const log = () =>
    readFileSync(answers + ".log", "utf8")
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l));
  try {
    await goTo(app, "Réglages");
    await clickText(app, "button", "Exporter une sauvegarde");
    await app.waitFor(() => text(app, "[data-testid=backup-path]"));
    assert.equal(await text(app, "[data-testid=backup-path]"), `Sauvegarde enregistrée : ${exported}`);
    const copy = loadDoc(exported);
    assert.deepEqual(mapJson(copy, "settings"), { name: "Harvelin" });
    assert.deepEqual(Object.keys(mapJson(copy, "people")), ["p1"]);
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
    const [save] = log();
    assert.equal(save.kind, "save");
    assert.equal(save.title, "");
    assert.equal(save.proposedName, `tvl-sauvegarde-${today}.ydoc`);
    assert.deepEqual(save.filters, [{ name: "Sauvegarde TVL", extensions: ["ydoc"] }]);

    // Cancelled: the path line stays, nothing is reported.
    await clickText(app, "button", "Exporter une sauvegarde");
    await app.waitFor(() => log().length === 2);
    assert.equal(await text(app, "[data-testid=backup-path]"), `Sauvegarde enregistrée : ${exported}`);
    assert.equal(await text(app, "[role=alert]"), null);

    await clickText(app, "button", "Restaurer une sauvegarde");
    const people = await waitSaved(app, "people", (m) => "p9" in m);
    assert.deepEqual(Object.keys(people).sort(), ["p1", "p9"]);
    const open = log()[2];
    assert.equal(open.kind, "open");
    assert.equal(open.startFolder, join(dataDir, "backups"));
    assert.deepEqual(open.filters, [{ name: "Sauvegarde TVL", extensions: ["ydoc"] }]);

    await clickText(app, "button", "Restaurer une sauvegarde");
    await app.waitFor(() => text(app, "[role=alert]"));
    assert.equal(await text(app, "[role=alert]"), notABackup(broken));
    await app.screenshot("settings-restore-failed.png");

    // The next command clears the message; a cancelled restore reports nothing.
    await clickText(app, "button", "Restaurer une sauvegarde");
    await app.waitFor(() => log().length === 5);
    await app.waitFor(async () => (await text(app, "[role=alert]")) === null);
    assert.deepEqual(Object.keys(mapJson(loadDoc(join(dataDir, "congregation.ydoc")), "people")).sort(), ["p1", "p9"]);
  } finally {
    await app.stop();
  }
});
