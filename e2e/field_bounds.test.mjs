// A text pasted by mistake (a whole file) into a field of the real program:
// cut to the document's bound with a word under the field, written cut, and
// drawn without freezing the page, in the editor and in the sidebar.
import { test } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.mjs";
import { docFile, newDir } from "./lib/held_fields.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { goTo, leaveField, text } from "./lib/ui_home.mjs";
import { click, find, savedMap, savedPeople } from "./lib/ui_people.mjs";
import { startHeartbeat, stopHeartbeat } from "./lib/ui_import.mjs";
import { cutNotice, preparePaste, pasteText } from "./lib/paste_text.mjs";

const CUT = "Le texte collé fait plus de 4\u202f000 caractères : il est coupé.";
const MB = 1024 * 1024;
// Bounds against a hang: the page froze for minutes on such a paste before.
const HANG = 60000;

const jean = { id: "jean", firstName: "Jean", lastName: "Roy", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1 };

// A step of the page, within a bound that only a frozen page misses.
async function within(step, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: the page did not answer within ${HANG / 1000} s`)), HANG);
  });
  try {
    return await Promise.race([step, late]);
  } finally {
    clearTimeout(timer);
  }
}
const answers = (app, what) => within(app.exec("return document.readyState"), what);

const valueLength = (app, css) => app.exec("return document.querySelector(arguments[0]).value.length", [css]);
const noticeUnder = (app, css) => cutNotice(app, css, HANG);

test("5 MB pasted into a person's notes and 1 MB into the congregation name: cut with a notice, stored cut, the page answering", async (t) => {
  const dataDir = newDir("field-bounds");
  writeDoc(docFile(dataDir), (d) => d.getMap("people").set("jean", jean));
  const app = await new App({ dataDir }).start();
  try {
    await goTo(app, "Personnes");
    await click(app, "[data-person-id=jean]");
    await click(app, "[data-tab=contact]");
    await find(app, "[role=dialog] textarea[data-notes]");
    await preparePaste(app, 5 * MB);
    await startHeartbeat(app);
    await within(pasteText(app, "textarea[data-notes]"), "the paste into the notes");
    assert.equal(await noticeUnder(app, "textarea[data-notes]"), CUT);
    t.diagnostic(`5 MB into the notes: longest stall of the page ${(await stopHeartbeat(app)).toFixed(0)} ms`);
    await answers(app, "after the paste into the notes");
    assert.equal(await valueLength(app, "textarea[data-notes]"), 4000);
    await click(app, "[role=dialog] button", "Enregistrer");
    await answers(app, "after Enregistrer");
    const people = await savedPeople(app, (m) => typeof m.jean?.notes === "string");
    assert.equal(people.jean.notes.length, 4000);
    assert.ok(people.jean.notes.startsWith("Un texte collé par erreur"));

    await goTo(app, "Réglages");
    const name = "[data-testid=congregation-name]";
    await find(app, name);
    await preparePaste(app, MB);
    await startHeartbeat(app);
    await within(pasteText(app, name), "the paste into the congregation name");
    assert.equal(await noticeUnder(app, name), CUT);
    t.diagnostic(`1 MB into the congregation name: longest stall of the page ${(await stopHeartbeat(app)).toFixed(0)} ms`);
    assert.equal(await valueLength(app, name), 4000);
    const typed = await app.exec("return document.querySelector(arguments[0]).value", [name]);
    await leaveField(app);
    await answers(app, "after leaving the congregation name");
    const settings = await savedMap(app, "settings", (m) => typeof m.name === "string" && m.name !== "Mon assemblée", { timeout: HANG });
    // Stored as the field held it, trimmed as a name is; a line holds no line break.
    assert.equal(settings.name, typed.trim());
    assert.ok(!typed.includes("\n"));

    // Home draws the name's start in the sidebar and the subtitle, the whole
    // name under the pointer.
    await goTo(app, "Aujourd’hui");
    await answers(app, "on Home");
    const drawn = await text(app, "aside [data-congregation-name]");
    assert.equal(drawn, `${typed.trim().slice(0, 159)}…`);
    assert.equal(await app.exec("return document.querySelector('aside [data-congregation-name]').title"), typed.trim());
  } finally {
    await app.stop();
  }
});
