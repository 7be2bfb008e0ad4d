// The keyboard and the pointer in the real web view at 1040×720: a control
// reached by Tab or Shift-Tab is never left under a sticky bar, whatever its
// kind (date fields send no focus event the page can rely on), and a hovered
// or pressed button keeps its text readable in both themes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { hoverFaults } from "./lib/readable.mjs";
import { click, clickText, mondayOf, openPlanning } from "./lib/ui_planning.mjs";
import { parts } from "../bench/lib/full_weeks.mjs";

const week = mondayOf();
let app;
let dir;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), "quorvel-readable-states-"));
  writeDoc(join(dir, "congregation.ydoc"), (d) => {
    const people = d.getMap("people");
    people.set("p0", { id: "p0", firstName: "Jean", lastName: "Morel", gender: "M", status: "elder", privileges: [], active: true, updatedAt: 1 });
    // An auxiliary pioneer and elder: the profile is long enough to scroll
    // its first fields out of sight.
    people.set("p1", {
      id: "p1", firstName: "Luc", lastName: "Morel", gender: "M", status: "elder", privileges: [], active: true, updatedAt: 1,
      pioneer: "auxiliary", pioneerMonths: ["2026-09"],
    });
    d.getMap("programs").set(week, {
      weekOf: week, updatedAt: 1,
      midweek: { label: "", bibleReading: "Ésaïe 1-2", songs: [12, 34, 56], parts },
      weekend: { talkTitle: "Qui dirige le monde ?", wtTitle: "Restons vigilants" },
    });
  });
  app = await new App({ dataDir: dir }).start();
  await app.waitFor(() => app.exec("return !!document.querySelector('#root').firstElementChild"));
  await app.wd("POST", app.s("/window/rect"), { width: 1040, height: 720 });
  await app.waitFor(async () => (await app.exec("return [innerWidth, innerHeight]")).join() === "1040,720");
});

after(async () => {
  await app?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

const TAB = "\uE004";
const SHIFT = "\uE008";
const press = (keys) => {
  const actions = [];
  for (const k of keys) actions.push({ type: "keyDown", value: k });
  for (const k of [...keys].reverse()) actions.push({ type: "keyUp", value: k });
  return app.wd("POST", app.s("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
};

async function theme(name) {
  await app.exec("localStorage.setItem('theme', arguments[0]); location.reload();", [name]);
  await app.waitFor(() =>
    app.exec("return document.documentElement.classList.contains('dark') === arguments[0] && !!document.querySelector('#root').firstElementChild", [name === "dark"]),
  );
}

async function closeDialogs() {
  await app.exec("document.querySelectorAll('[role=dialog] [data-modal-close]').forEach((b) => b.click())");
  await app.waitFor(async () => (await app.exec("return document.querySelectorAll('[role=dialog]').length")) === 0);
}

// Marks the control of the open dialog (else the screen) that `find` (page code, given
// it as "dialog") answers with data-target, and its neighbour in Tab order on the side
// the key comes from with data-from, and gives that neighbour the focus.
// Answers the target's kind.
const mark = (find) => String.raw`
const [backwards] = arguments;
const dialog = document.querySelector("[role=dialog]") || document.querySelector("main");
const target = (() => {
  ${find}
})();
if (!target) return null;
document.querySelectorAll("[data-target], [data-from]").forEach((e) => { e.removeAttribute("data-target"); e.removeAttribute("data-from"); });
const list = [...dialog.querySelectorAll("a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled])")]
  .filter((e) => e.tabIndex >= 0 && e.checkVisibility());
const from = list[list.indexOf(target) + (backwards ? 1 : -1)];
target.setAttribute("data-target", "");
from.setAttribute("data-from", "");
from.focus({ preventScroll: true });
return target.tagName.toLowerCase() + (target.type ? "/" + target.type : "");
`;

// Scrolls the box around the target so that it lies where the key would leave
// it: just above the box, or as far up as the box scrolls (top), or just
// below the box (bottom).
const place = String.raw`
const target = document.querySelector("[data-target]");
let box = target.parentElement;
while (getComputedStyle(box).overflowY !== "auto") box = box.parentElement;
const [t, v] = [target.getBoundingClientRect(), box.getBoundingClientRect()];
if (arguments[0] === "top") box.scrollTop += t.bottom - v.top + 2;
else box.scrollTop += t.top - v.bottom + 2;
`;
const frame = () => app.execAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");

// Where the focused target is drawn: how much of it lies under the bar, and
// whether it is whole inside its box.
const where = String.raw`
const target = document.querySelector("[data-target]");
const focused = document.activeElement === target;
let box = target.parentElement;
while (getComputedStyle(box).overflowY !== "auto") box = box.parentElement;
const bar = (document.querySelector("[role=dialog] [role=tablist]") || document.querySelector("main header")).getBoundingClientRect();
const [t, v] = [target.getBoundingClientRect(), box.getBoundingClientRect()];
return {
  focused, hidden: t.top < bar.bottom - 0.5, under: Math.max(0, Math.min(t.bottom, bar.bottom) - Math.max(t.top, bar.top)), height: t.height, inside: t.top >= v.top - 0.5 && t.bottom <= v.bottom + 0.5,
  at: [t.top, t.bottom, bar.top, bar.bottom, v.top, v.bottom, box.scrollTop, box.scrollHeight, box.clientHeight].map(Math.round).join(" "),
};
`;

// The page code that finds a control (in "dialog": the open dialog, else the screen).
const byLabel = (text, css) =>
  `return [...dialog.querySelectorAll("label")].find((l) => l.firstElementChild?.textContent.trim() === ${JSON.stringify(text)})?.querySelector(${JSON.stringify(css)});`;
const byText = (css, text) => `return [...dialog.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.includes(${JSON.stringify(text)}));`;

// [tab of the person editor or screen, what, the control, the edge].
const cases = [
  ["Profil", "date field Baptême", byLabel("Date de baptême", "input"), "top"],
  ["Profil", "date field Naissance", byLabel("Date de naissance", "input"), "top"],
  ["Profil", "select Statut", byLabel("Statut", "select"), "top"],
  ["Profil", "text field Groupe", byLabel("Groupe de prédication", "input"), "top"],
  ["Profil", "button of a pioneer month", byText("button", " ×"), "top"],
  ["Profil", "month field", "return dialog.querySelector('input[type=month]');", "top"],
  ["Contact", "text area Notes", byLabel("Notes", "textarea"), "bottom"],
  // Under the page header of a screen.
  ["Réglages", "check box", "return dialog.querySelector('input[type=checkbox]');", "top"],
  ["Réglages", "check box", "return [...dialog.querySelectorAll('input[type=checkbox]')].pop();", "bottom"],
];
const screens = ["Réglages"];

test("a control reached by Tab or Shift-Tab lies clear of the sticky bar and inside its box, whatever its kind", async () => {
  await app.exec("localStorage.setItem('theme', 'light')");
  const faults = [];
  let met = 0;
  let tried = 0;
  for (const [tab, what, find, edge] of cases) {
    if (screens.includes(tab)) {
      await clickText(app, tab);
      await app.waitFor(() => app.exec("return document.querySelectorAll('main input[type=checkbox]').length > 1"));
    } else {
      await clickText(app, "Personnes");
      await click(app, "[data-person-id=p1]");
      await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog] [role=tablist]').length === 1"));
      await clickText(app, tab);
    }
    // Shift-Tab comes onto a control above the view; Tab onto one under the
    // bar (from the control before it) and onto one below the box.
    // (On a screen, Tab comes from wherever the screen's order says: only
    // Shift-Tab is placed there.)
    for (const backwards of edge === "bottom" ? [false] : screens.includes(tab) ? [true] : [true, false]) {
      tried++;
      const kind = await app.exec(mark(find), [backwards]);
      assert.ok(kind, `${tab}: no ${what}`);
      // Whatever the focus given to the neighbour moved has settled.
      await frame();
      await app.exec(place, [edge]);
      await frame();
      const key = backwards ? "Shift-Tab" : "Tab";
      const before = await app.exec(where);
      if (edge === "top") assert.ok(before.hidden, `${tab}, ${what}: the case does not start hidden by the bar or above it (${before.at})`);
      await press(backwards ? [SHIFT, TAB] : [TAB]);
      let seen;
      try {
        await app.waitFor(async () => {
          seen = await app.exec(where);
          return seen.focused && seen.under === 0 && seen.inside;
        }, { timeout: 30000, interval: 50 });
        met++;
      } catch {
        faults.push(`${tab}, ${key} onto the ${what} (${kind}) at the ${edge}: ${seen.focused ? "" : "not focused, "}${seen.under} of ${seen.height} px under the bar${seen.inside ? "" : ", not whole in its box"}`);
      }
    }
    if (!screens.includes(tab)) await closeDialogs();
  }
  assert.deepEqual(faults, [], faults.join("\n"));
  assert.equal(met, tried);
});

// The screens and dialogs with a primary, a secondary, a ghost or a danger
// button at hand, and the looks each must offer to the pointer.
const places = [
  ["planning", async () => openPlanning(app, week), "body", "bg-accent-fill"],
  ["people", async () => clickText(app, "Personnes"), "body", "bg-accent-fill"],
  ["person editor", async () => {
    await clickText(app, "Personnes");
    await click(app, "[data-person-id=p0]");
    await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog]').length === 1"));
  }, "[role=dialog]", "bg-danger-soft"],
];

test("hovered and pressed buttons of every kind keep their text at 4.5:1 and their edge at 3:1, in both themes", async () => {
  const faults = [];
  for (const name of ["light", "dark"]) {
    await theme(name);
    for (const [what, open, css, look] of places) {
      await open();
      const shown = await app.exec(
        "return [...document.querySelector(arguments[0]).querySelectorAll('button.' + arguments[1])].filter((b) => b.checkVisibility() && !b.disabled).length",
        [css, look],
      );
      assert.ok(shown > 0, `${name} ${what}: no ${look} button to hover`);
      for (const f of await hoverFaults(app, css)) faults.push(`${name} ${what}: ${f}`);
      if (css !== "body") await closeDialogs();
    }
  }
  assert.deepEqual(faults, [], faults.join("\n"));
});
