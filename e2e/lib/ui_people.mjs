// Helpers that drive the people screen through the real web view: clicks and
// typing go through WebDriver; dates and selects get their value the way the
// browser's own pickers set it (value, then the input or change event).
import { existsSync } from "node:fs";
import { join } from "node:path";
import { loadDoc, mapJson } from "./ydoc.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// A visible, enabled element matched by CSS and, when given, by its exact text.
export function find(app, selector, text) {
  return app.waitFor(() =>
    app.exec(
      `const [sel, text] = arguments;
       return [...document.querySelectorAll(sel)].find((e) =>
         (text === null || e.textContent.trim() === text) && e.getClientRects().length > 0 && !e.disabled) || null;`,
      [selector, text ?? null],
    ),
  );
}

// Nested scroll boxes (the dialogs) are scrolled by hand: the driver does not.
const reveal = (app, el) => app.exec(`arguments[0].scrollIntoView({ block: "center" })`, [el]);

export async function click(app, selector, text) {
  const el = await find(app, selector, text);
  await reveal(app, el);
  await app.wd("POST", app.s(`/element/${el[ELEMENT]}/click`), {});
}

export const clickButton = (app, text) => click(app, "button", text);

// The control of the kit's Field whose label reads `label`.
export function field(app, label, scope = "[role=dialog]") {
  return app.waitFor(() =>
    app.exec(
      `const [label, scope] = arguments;
       const roots = [...document.querySelectorAll(scope)];
       const root = roots[roots.length - 1] || document;
       const l = [...root.querySelectorAll("label")].find((l) => l.firstElementChild?.textContent.trim() === label);
       return l ? l.querySelector("input, select, textarea") : null;`,
      [label, scope],
    ),
  );
}

export async function type(app, label, text) {
  const el = await field(app, label);
  await reveal(app, el);
  await app.wd("POST", app.s(`/element/${el[ELEMENT]}/click`), {});
  await app.wd("POST", app.s(`/element/${el[ELEMENT]}/value`), { text });
}

export async function typeInto(app, selector, text) {
  const el = await find(app, selector);
  await app.wd("POST", app.s(`/element/${el[ELEMENT]}/click`), {});
  await app.wd("POST", app.s(`/element/${el[ELEMENT]}/value`), { text });
}

export async function setValue(app, label, value) {
  const el = await field(app, label);
  await app.exec(
    `const [el, value] = arguments;
     const proto = el.tagName === "SELECT" ? HTMLSelectElement.prototype : el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
     el.dispatchEvent(new Event(el.tagName === "SELECT" ? "change" : "input", { bubbles: true }));`,
    [el, value],
  );
}

export const blur = (app) => app.exec("document.activeElement && document.activeElement.blur()");

export const openPeople = (app) => clickButton(app, "Personnes");

export function texts(app, selector) {
  return app.exec(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());`, [selector]);
}

// The people map of congregation.ydoc once it satisfies `ok` (the program
// saves 600 ms after the last change).
export function savedPeople(app, ok) {
  return savedMap(app, "people", ok);
}

export function savedMap(app, name, ok, { timeout = 30000, interval = 100 } = {}) {
  const file = join(app.dataDir, "congregation.ydoc");
  return app.waitFor(
    () => {
      if (!existsSync(file)) return null;
      const map = mapJson(loadDoc(file), name);
      return ok(map) ? map : null;
    },
    { timeout, interval },
  );
}
