// Small helpers for driving the planning screen through WebDriver.
import * as Y from "yjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// The midweek parts the page stores for a programme typed by hand.
export const blankParts = [
  { n: 1, section: "treasures", kind: "talk", title: "Discours", minutes: 10 },
  { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
  { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
  { n: 4, section: "apply", kind: "student", title: "Exposé", minutes: 3 },
  { n: 5, section: "apply", kind: "student", title: "Exposé", minutes: 4 },
  { n: 6, section: "apply", kind: "student", title: "Exposé", minutes: 5 },
  { n: 7, section: "living", kind: "living", title: "Partie locale", minutes: 15 },
  { n: 8, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
];

/** The Monday of the UTC week holding `date` (default now), as YYYY-MM-DD. */
export function mondayOf(date = new Date()) {
  const d = new Date(Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()));
  d.setUTCDate(d.getUTCDate() - ((d.getUTCDay() + 6) % 7));
  return d.toISOString().slice(0, 10);
}

export function addWeeks(week, n) {
  const d = new Date(week + "T00:00:00Z");
  d.setUTCDate(d.getUTCDate() + 7 * n);
  return d.toISOString().slice(0, 10);
}

export async function find(app, css) {
  const el = await app.wd("POST", app.s("/element"), { using: "css selector", value: css });
  return el[ELEMENT];
}

export async function findByText(app, text, tag = "button") {
  const el = await app.wd("POST", app.s("/element"), { using: "xpath", value: `//${tag}[normalize-space()=${JSON.stringify(text)}]` });
  return el[ELEMENT];
}

/**
 * Waits until a dialog is on screen and done moving: a click given while its
 * opening animation still moves it (slow on a loaded machine) lands beside
 * the element aimed at.
 */
export async function dialogSettled(app) {
  await app.waitFor(() =>
    app.exec(`const d = document.querySelector("[role=dialog]");
      return !!d && d.parentElement.getAnimations({ subtree: true }).every((a) => !a.pending && a.playState !== "running");`),
  );
}

/** Waits for the element, then clicks it as a user would. */
export async function click(app, css) {
  const id = await app.waitFor(() => find(app, css));
  await app.wd("POST", app.s(`/element/${id}/click`), {});
}

export async function clickText(app, text, tag = "button") {
  const id = await app.waitFor(() => findByText(app, text, tag));
  await app.wd("POST", app.s(`/element/${id}/click`), {});
}

export async function typeInto(app, css, text) {
  const id = await app.waitFor(() => find(app, css));
  await app.wd("POST", app.s(`/element/${id}/value`), { text });
}

export function count(app, css) {
  return app.exec("return document.querySelectorAll(arguments[0]).length", [css]);
}

export function text(app, css) {
  return app.exec("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", [css]);
}

/** Opens the planning screen and moves the board to `week`. */
export async function openPlanning(app, week) {
  await clickText(app, "Planning");
  await app.waitFor(() => count(app, "[data-board]"));
  const board = () => app.exec("return document.querySelector('[data-board]').dataset.board");
  for (let i = 0; i < 60; i++) {
    const shown = await board();
    if (shown === week) return;
    await click(app, `[aria-label="${shown < week ? "Semaine suivante" : "Semaine précédente"}"]`);
    // One step drawn before the next is decided: a board read before its
    // redraw would send the next click past the week.
    await app.waitFor(async () => (await board()) !== shown);
  }
  throw new Error("could not reach week " + week);
}

/** The document as the native side holds it now. */
export async function docState(app) {
  const r = await app.invoke("doc_state", {});
  if (!r.ok) throw new Error(r.error);
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(r.bytes));
  return doc;
}

export async function mapNow(app, name) {
  return (await docState(app)).getMap(name).toJSON();
}
