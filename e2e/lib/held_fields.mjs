// What the close tests share: the program started with its dialogs answered
// from a file, the window's close asked from the page, and the fields that
// write only when left, each with where its text lands on disk.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { App } from "./app.mjs";
import { loadDoc, mapJson, writeDoc } from "./ydoc.mjs";
import { goTo, leaveField, typeOver } from "./ui_home.mjs";
import { click } from "./ui_people.mjs";
import { mondayOf, openPlanning } from "./ui_planning.mjs";

export const newDir = (tag) => mkdtempSync(join(tmpdir(), `quorvel-${tag}-`));
export const readLog = (answers) =>
  existsSync(answers + ".log") ? readFileSync(answers + ".log", "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];

// The program started on a fresh data folder, its dialogs answered from the
// folder's answers.txt, which holds `firstAnswers` to begin with.
export async function startAnswered(tag, firstAnswers = "", dataDir = newDir(tag)) {
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, firstAnswers);
  const app = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  return { dataDir, answers, app };
}

// The window's close asked from the page itself (the view's close signal, as
// the window's close button): unlike the driver's own close, the session
// stays usable when the program keeps its window.
export async function askClose(app) {
  try {
    await app.exec("setTimeout(() => window.close(), 0)");
  } catch {}
}

// Fields that write only when left: how to reach one, its first text saved
// by leaving it, then a second one typed and left in the field, the focus
// still there; and where each text lands on disk (the document, or
// device.json for this computer's names).
const week = mondayOf();
export const docFile = (dataDir) => join(dataDir, "congregation.ydoc");
const fromDoc = (read) => (dataDir) => (existsSync(docFile(dataDir)) ? read(loadDoc(docFile(dataDir))) : undefined);
const fromDevice = (key) => (dataDir) => JSON.parse(readFileSync(join(dataDir, "device.json"), "utf8"))[key];
const speaker = { id: "jean", firstName: "Jean", lastName: "Roy", gender: "M", status: "publisher", privileges: ["publicTalk"], active: true, updatedAt: 1 };
const openTalks = async (app) => {
  await goTo(app, "Personnes");
  await click(app, "[data-person-id=jean]");
  await click(app, "[data-tab=parts]");
};
export const heldFields = [
  {
    name: "talk title",
    open: (app) => openPlanning(app, week),
    css: "[data-talk-title]",
    saved: fromDoc((doc) => mapJson(doc, "programs")[week]?.weekend?.talkTitle),
  },
  {
    name: "congregation name",
    open: (app) => goTo(app, "Réglages"),
    css: "[data-testid=congregation-name]",
    saved: fromDoc((doc) => mapJson(doc, "settings").name),
  },
  {
    name: "user name",
    device: true,
    open: (app) => goTo(app, "Réglages"),
    css: "[data-testid=user-name]",
    saved: fromDevice("userName"),
  },
  {
    name: "device name",
    device: true,
    open: (app) => goTo(app, "Réglages"),
    css: "[data-testid=device-name]",
    saved: fromDevice("deviceName"),
  },
  {
    name: "prepared talks",
    seed: (d) => d.getMap("people").set("jean", speaker),
    open: openTalks,
    css: "[data-testid=talk-numbers]",
    texts: ["7", "12, 45"],
    values: [[7], [12, 45]],
    // Left for the editor's own button, which saves the person; then opened again.
    leave: async (app) => {
      await click(app, "[role=dialog] button", "Enregistrer");
      await openTalks(app);
    },
    saved: fromDoc((doc) => mapJson(doc, "people").jean?.talks),
  },
];

// The program on a fresh folder holding what the field needs.
export async function startFor(field, tag, firstAnswers) {
  const dataDir = newDir(tag);
  if (field.seed) writeDoc(docFile(dataDir), field.seed);
  return startAnswered(tag, firstAnswers, dataDir);
}

// The field's first text saved by leaving it, then a second one typed and
// left in the field; the value expected on disk for the second.
export async function typeAndStay(app, field, label) {
  const [first, second] = field.texts ?? ["Avant", `Tapé ${label}`];
  const [before, after] = field.values ?? [first, second];
  await field.open(app);
  // The screen's code may still be on its way.
  await app.waitFor(() => app.exec("return document.querySelector(arguments[0]) !== null", [field.css]));
  await typeOver(app, field.css, first);
  await (field.leave ?? leaveField)(app);
  await app.waitFor(() => isDeepStrictEqual(field.saved(app.dataDir), before));
  await typeOver(app, field.css, second);
  return after;
}
