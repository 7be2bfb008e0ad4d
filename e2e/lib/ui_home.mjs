// Page helpers for the home and settings screens: real clicks and keys
// through WebDriver wherever the web view allows them.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { loadDoc, mapJson } from "./ydoc.mjs";

// Waits for the element: a screen whose code is still arriving keeps the
// previous one drawn for a moment.
export async function find(app, css) {
  return app.waitFor(async () => {
    const els = await app.wd("POST", app.s("/elements"), { using: "css selector", value: css });
    return els.length ? Object.values(els[0])[0] : null;
  });
}

export async function click(app, css) {
  await app.wd("POST", app.s(`/element/${await find(app, css)}/click`), {});
}

// The button or element whose own text reads exactly `text`.
export async function clickText(app, css, text) {
  const id = await app.waitFor(async () => {
    const els = await app.wd("POST", app.s("/elements"), { using: "css selector", value: css });
    for (const el of els) {
      const ref = Object.values(el)[0];
      const t = await app.wd("GET", app.s(`/element/${ref}/text`));
      if (t.trim() === text) return ref;
    }
    return null;
  });
  await app.wd("POST", app.s(`/element/${id}/click`), {});
}

// Opens a screen from the sidebar and waits until it is the one shown: a
// screen whose code is still arriving opens once it can draw.
export async function goTo(app, label) {
  await clickText(app, "nav button, aside button", label);
  await app.waitFor(() =>
    app.exec(
      `const entries = [...document.querySelectorAll("nav button, aside button")].filter((b) => b.textContent.trim() === arguments[0]);
       return entries.length === 0 || entries.some((b) => b.getAttribute("aria-current") === "page");`,
      [label],
    ),
  );
}

// Replaces the field's text as a user would: select everything, type over it.
export async function typeOver(app, css, text) {
  const id = await find(app, css);
  await app.wd("POST", app.s(`/element/${id}/click`), {});
  await app.wd("POST", app.s(`/element/${id}/value`), { text: "\uE009a\uE009" + (text === "" ? "\uE003" : text) });
}

// Moves the focus away by clicking the page title.
export function leaveField(app) {
  return click(app, "header h1");
}

// Time inputs have no typing model shared by engines: the value is set as the
// picker would, then announced with an input event.
export function setTime(app, css, value) {
  return app.exec(
    `const [css, value] = arguments;
     const el = document.querySelector(css);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    [css, value],
  );
}

export function text(app, css) {
  return app.exec("const el = document.querySelector(arguments[0]); return el ? el.textContent : null", [css]);
}

export function texts(app, css) {
  return app.exec("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", [css]);
}

export function savedMap(app, name) {
  const file = join(app.dataDir, "congregation.ydoc");
  return existsSync(file) ? mapJson(loadDoc(file), name) : {};
}

// Waits until the saved document's map satisfies `ok`, and returns it.
export function waitSaved(app, name, ok, timeout = 30000) {
  return app.waitFor(
    () => {
      const map = savedMap(app, name);
      return ok(map) ? map : null;
    },
    { timeout },
  );
}

export function deviceJson(app) {
  return JSON.parse(readFileSync(join(app.dataDir, "device.json"), "utf8"));
}

// The Monday of this week in UTC, as the interface counts it.
export function thisMonday(now = Date.now()) {
  const d = new Date(now);
  const day = (d.getUTCDay() + 6) % 7;
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() - day)).toISOString().slice(0, 10);
}

export function addWeeks(monday, n) {
  const d = new Date(monday + "T00:00:00Z");
  d.setUTCDate(d.getUTCDate() + 7 * n);
  return d.toISOString().slice(0, 10);
}
