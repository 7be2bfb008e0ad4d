// Checks run inside the page: the contrast of every visible text and control
// (WCAG 2.1 ratios from computed styles), the boxes that are cut, overflow
// sideways or overlap, and the ring each control draws when Tab reaches it.
// Each check answers a list of faults as short texts.

// The page-side code, called with one argument: the CSS selector of the part
// of the page to look at (a dialog, or the whole page).
const pageCommon = String.raw`
const scopeCss = arguments[0];
const scope = document.querySelector(scopeCss) || document.body;
// Entrance animations are looked at in their final state.
for (const a of document.getAnimations()) if (a.effect && a.effect.getTiming().iterations !== Infinity) a.finish();
const canvas = document.createElement("canvas");
canvas.width = canvas.height = 1;
const ctx = canvas.getContext("2d", { willReadFrequently: true });
const cache = new Map();
// Any CSS colour as [r, g, b, a] (0-255, alpha 0-1).
function rgba(css) {
  if (cache.has(css)) return cache.get(css);
  let out;
  const m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(css);
  if (m) out = [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
  else {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "#000";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    out = [d[0], d[1], d[2], d[3] / 255];
  }
  cache.set(css, out);
  return out;
}
const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
const lum = (c) => {
  const [r, g, b] = c.slice(0, 3).map((v) => {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => {
  const x = lum(a), y = lum(b);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
};
// The colour seen behind an element (its own background included), and the
// opacity that its ancestors apply to it; null over a gradient or an image.
function behind(el) {
  const layers = [];
  let opacity = 1;
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const s = getComputedStyle(e);
    opacity *= Number(s.opacity);
    if (s.backgroundImage !== "none") return null;
    const c = rgba(s.backgroundColor);
    if (c[3] > 0) {
      layers.push(c);
      if (c[3] >= 0.999) break;
    }
  }
  let colour = [255, 255, 255, 1];
  for (let i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
  return { colour, opacity };
}
const hex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
const label = (el) => {
  const t = (el.innerText || el.value || el.getAttribute("aria-label") || el.getAttribute("placeholder") || "").trim().replace(/\s+/g, " ");
  return el.tagName.toLowerCase() + ' "' + t.slice(0, 50) + '"';
};
const visible = (el) => {
  if (!el.getClientRects().length) return false;
  const s = getComputedStyle(el);
  if (s.visibility !== "visible") return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
};
// The part of a box that its element and its clipping ancestors leave in
// view (null: none).
function shown(el, r) {
  let [left, top, right, bottom] = [r.left, r.top, r.right, r.bottom];
  for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
    const s = getComputedStyle(e);
    if (s.overflowX === "visible" && s.overflowY === "visible") continue;
    const c = e.getBoundingClientRect();
    left = Math.max(left, c.left); right = Math.min(right, c.right);
    top = Math.max(top, c.top); bottom = Math.min(bottom, c.bottom);
  }
  return right - left > 1 && bottom - top > 1 ? { left, top, right, bottom } : null;
}
const disabled = (el) => !!el.closest(":disabled");
const controlCss =
  "input:not([type=checkbox]):not([type=radio]):not([type=hidden]):not([type=file]), input[type=checkbox]:not([role=switch]), textarea, select, button, [role=switch]";
// What the control looks like from outside: the best of its fill and its
// edges (borders, solid rings) against what surrounds it.
function boundary(el) {
  const around = behind(el.parentElement);
  if (!around) return null;
  const s = getComputedStyle(drawn(el));
  const own = behind(drawn(el));
  const fill = own ? ratio(own.colour, around.colour) : 1;
  const edges = ["Top", "Right", "Bottom", "Left"]
    .filter((side) => parseFloat(s["border" + side + "Width"]) > 0 && rgba(s["border" + side + "Color"])[3] > 0)
    .map((side) => rgba(s["border" + side + "Color"]))
    .concat(shadowRings(s.boxShadow).map((r) => r.colour));
  const edge = Math.max(1, ...edges.map((c) => ratio(over(c, around.colour), around.colour)));
  return { around, own, edges, best: Math.max(fill, edge) };
}
// The sticky bar that holds the element, or null.
function stickyOf(el) {
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) if (getComputedStyle(e).position === "sticky") return e;
  return null;
}
// What shows a control: itself, or for a see-through native input laid over a
// drawn one (a switch), the element drawn after it.
const drawn = (el) => (getComputedStyle(el).opacity === "0" && el.nextElementSibling) || el;
// The brightness that the filters of an element and its ancestors apply to
// it (a hovered look may be one), or null for a filter of another kind.
function brightness(el) {
  let f = 1;
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const css = getComputedStyle(e).filter;
    if (!css || css === "none") continue;
    for (const part of css.match(/[a-z-]+\([^)]*\)/g) || []) {
      const m = /^brightness\(([\d.]+)(%?)\)$/.exec(part);
      if (!m) return null;
      f *= m[2] ? +m[1] / 100 : +m[1];
    }
  }
  return f;
}
const brighter = (c, f) => c.slice(0, 3).map((v) => Math.min(255, v * f)).concat(c[3]);
// The contrast fault of an element's own text against what is drawn behind
// it (filters applied to both), or "".
function textFault(el) {
  const s = getComputedStyle(el);
  const under = behind(el);
  const f = brightness(el);
  if (!under || f === null) return "";
  let fg = rgba(s.color);
  if ((el.tagName === "INPUT" || el.tagName === "TEXTAREA") && !el.value && el.placeholder) {
    fg = rgba(getComputedStyle(el, "::placeholder").color);
  }
  const base = brighter(under.colour, f);
  const seenFg = brighter(over([...fg.slice(0, 3), fg[3] * under.opacity], under.colour), f);
  const size = parseFloat(s.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
  const need = large ? 3 : 4.5;
  const got = ratio(seenFg, base);
  return got < need - 0.005 ? "contrast " + got.toFixed(2) + " < " + need + ": " + label(el) + " " + hex(seenFg) + " on " + hex(base) : "";
}
// The elements inside root (itself included) that hold text of their own.
function ownTexts(root) {
  const out = new Set();
  const w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) {
    const el = n.parentElement;
    if (n.nodeValue.trim() && el && !el.closest("[aria-hidden=true]") && visible(el)) out.add(el);
  }
  return [...out];
}
// The solid rings of a computed box-shadow (no offset, no blur, a spread).
function shadowRings(css) {
  if (!css || css === "none") return [];
  const rings = [];
  for (const part of css.split(/,(?![^(]*\))/)) {
    const colour = /rgba?\([^)]*\)/.exec(part);
    const sizes = part.replace(/rgba?\([^)]*\)/, "").match(/-?[\d.]+px/g) || [];
    const [x, y, blur, spread] = sizes.map(parseFloat).concat([0, 0, 0, 0]);
    if (colour && x === 0 && y === 0 && blur === 0 && spread >= 1) rings.push({ colour: rgba(colour[0]), inset: /inset/.test(part) });
  }
  return rings;
}
`;

const pageAudit = pageCommon + String.raw`
const faults = [];

// Elements holding text of their own.
const textEls = [];
const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
const seen = new Set();
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  if (!n.nodeValue.trim()) continue;
  const el = n.parentElement;
  if (!el || seen.has(el) || el.closest("option, script, style, [aria-hidden=true]") || !visible(el)) continue;
  seen.add(el);
  textEls.push(el);
}
for (const el of scope.querySelectorAll("input:not([type=checkbox]):not([type=radio]):not([type=hidden]), textarea, select")) {
  if (visible(el) && !seen.has(el)) textEls.push(el);
}

for (const el of textEls) {
  if (disabled(el)) continue;
  const fault = textFault(el);
  if (fault) faults.push(fault);
}

// Controls: a field shows its extent by an edge (border or ring) or a fill
// at 3:1 against what surrounds it. A button that draws an edge draws it at
// 3:1 too; a button without one (a link, a ghost, a card) is known by its text,
// whose contrast is checked above, or by its icon, which needs 3:1.
for (const el of scope.querySelectorAll(controlCss)) {
  if (!visible(el) || disabled(el)) continue;
  // A check box that the system draws keeps its own colours, whatever the theme.
  if (el.type === "checkbox" && getComputedStyle(el).webkitAppearance !== "none" && getComputedStyle(el).opacity !== "0")
    faults.push("check box drawn by the system, not in the theme's colours: " + label(el.closest("label") || el));
  const b = boundary(el);
  if (!b) continue;
  const { around, own, edges, best } = b;
  if (best >= 3 - 0.005) continue;
  const field = el.tagName !== "BUTTON" && el.getAttribute("role") !== "switch";
  const card = el.tagName === "BUTTON" && el.getBoundingClientRect().height > 36;
  const text = (el.innerText || "").trim() !== "";
  if (field || (!card && edges.length > 0) || el.getAttribute("role") === "switch") {
    faults.push("control boundary " + best.toFixed(2) + " < 3: " + label(el) + " on " + hex(around.colour));
  } else if (!text) {
    // Only an icon tells where the button is.
    const icon = el.querySelector("svg");
    const base = own ? own.colour : around.colour;
    const c = icon ? rgba(getComputedStyle(icon).color) : [0, 0, 0, 0];
    const got = icon ? ratio(over([...c.slice(0, 3), c[3] * (own ? own.opacity : 1)], base), base) : 1;
    if (got < 3 - 0.005) faults.push("icon " + got.toFixed(2) + " < 3 in a button without edge: " + label(el) + " on " + hex(base));
  }
}

// The chosen option of a segmented control, a tab bar or a set of pressed
// buttons is told from an option left unchosen at 3:1 or more, by its fill or
// by an edge (an underline), not by its text's shade alone.
const stateOf = (el) => el.getAttribute("aria-checked") ?? el.getAttribute("aria-selected") ?? el.getAttribute("aria-pressed");
const choiceCss = "[role=radio][aria-checked], [role=tab][aria-selected], button[aria-pressed]";
function edgeColours(el) {
  const s = getComputedStyle(el);
  const base = behind(el);
  if (!base) return null;
  return ["Top", "Right", "Bottom", "Left"].map((side) => {
    const c = rgba(s["border" + side + "Color"]);
    return parseFloat(s["border" + side + "Width"]) > 0 ? over(c, base.colour) : base.colour;
  });
}
for (const el of scope.querySelectorAll(choiceCss)) {
  if (!visible(el) || disabled(el) || stateOf(el) !== "true") continue;
  const group = el.closest("[role=radiogroup], [role=tablist], [role=group]") || el.parentElement;
  const other = [...group.querySelectorAll(choiceCss)].find((o) => o !== el && visible(o) && !disabled(o) && stateOf(o) === "false");
  if (!other) continue;
  const [a, b] = [behind(el), behind(other)];
  if (!a || !b) continue;
  let mark = ratio(a.colour, b.colour);
  const [ea, eb] = [edgeColours(el), edgeColours(other)];
  if (ea && eb) for (let i = 0; i < 4; i++) mark = Math.max(mark, ratio(ea[i], eb[i]));
  if (mark < 3 - 0.005) faults.push("selection marked at " + mark.toFixed(2) + " < 3: " + label(el) + " against " + label(other));
}

// Cut: a box that clips its own content, sideways or downwards.
const clips = (v) => v === "hidden" || v === "clip";
// A text cut short (sideways, or below its last shown line) whose tooltip (a title on it or around it) gives each of its
// words (an initial aside: "J. Dupont" for "Jean Dupont").
function toldWhole(el) {
  const holder = el.closest("[title]");
  if (!holder || !scope.contains(holder)) return false;
  const title = holder.getAttribute("title");
  return el.innerText.trim().split(/\s+/).every((w) => /^.\.$/u.test(w) || title.includes(w));
}
for (const el of scope.querySelectorAll("*")) {
  if (!visible(el) || el.closest("svg")) continue;
  const s = getComputedStyle(el);
  if ((clips(s.overflowX) || s.textOverflow === "ellipsis") && el.scrollWidth > el.clientWidth + 1 && el.innerText.trim() && !toldWhole(el))
    faults.push("cut sideways (" + el.scrollWidth + " > " + el.clientWidth + "): " + label(el));
  else if (clips(s.overflowY) && el.scrollHeight > el.clientHeight + 1 && el.innerText.trim() && !toldWhole(el))
    faults.push("cut below (" + el.scrollHeight + " > " + el.clientHeight + "): " + label(el));
  if ((s.overflowX === "auto" || s.overflowX === "scroll") && el.scrollWidth > el.clientWidth + 1)
    faults.push("scrolls sideways (" + el.scrollWidth + " > " + el.clientWidth + "): " + label(el));
}
const root = document.scrollingElement;
if (root.scrollWidth > root.clientWidth + 1) faults.push("page scrolls sideways (" + root.scrollWidth + " > " + root.clientWidth + ")");
// Outside the window.
for (const el of textEls) {
  const r = el.getBoundingClientRect();
  if (r.right > innerWidth + 1 || r.left < -1) faults.push("outside the window sideways: " + label(el));
}
// What scrolling hides is not drawn over anything.
// Overlap: two texts drawn over one another (each line box of each text).
const boxes = [];
const w2 = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
for (let n = w2.nextNode(); n; n = w2.nextNode()) {
  const el = n.parentElement;
  if (!n.nodeValue.trim() || !el || !seen.has(el)) continue;
  const range = document.createRange();
  range.selectNodeContents(n);
  for (const box of range.getClientRects()) {
    const r = box.width > 1 && box.height > 1 && shown(el, box);
    if (r) boxes.push({ el, r });
  }
}
// Sticky headers drawn over the content below them.
for (const header of scope.querySelectorAll("header")) {
  if (!visible(header) || getComputedStyle(header).position !== "sticky") continue;
  const h = header.getBoundingClientRect();
  for (const b of boxes) {
    if (header.contains(b.el)) continue;
    if (b.r.top < h.bottom - 1 && b.r.bottom > h.top + 1 && b.r.left < h.right && b.r.right > h.left)
      faults.push("under the page header: " + label(b.el));
  }
}
for (let i = 0; i < boxes.length; i++) {
  for (let j = i + 1; j < boxes.length; j++) {
    const a = boxes[i], b = boxes[j];
    if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el)) continue;
    const dx = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
    const dy = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
    if (dx > 2 && dy > 3) faults.push("texts overlap: " + label(a.el) + " and " + label(b.el));
  }
}
return [...new Set(faults)];
`;

// The page-side focus check, run after each real Tab press: the control that
// has the focus draws a ring (outline, or a solid box-shadow) at 3:1 against
// what it is drawn on: the surroundings, or the control itself for a ring
// drawn inside. Answers "again" once Tab has gone round, "out" for the focus
// outside the part looked at, else the fault or "" (none, or not a control).
const pageRing = pageCommon + String.raw`
const el = document.activeElement;
const met = (window.__ringsMet ??= new WeakSet());
if (!el || el === document.body) return "out";
// Tab also goes through the parts of a date or time field.
if (el === window.__ringsLast) return "";
window.__ringsLast = el;
if (met.has(el)) return "again";
met.add(el);
if (!scope.contains(el)) return "out";
if (!el.matches(controlCss) || !visible(el)) return "";
const around = behind(el.parentElement);
if (!around) return "";
for (const a of document.getAnimations()) if (a.effect && a.effect.getTiming().iterations !== Infinity) a.finish();
const s = getComputedStyle(drawn(el));
const own = behind(drawn(el));
const rings = shadowRings(s.boxShadow);
const width = parseFloat(s.outlineWidth);
if (s.outlineStyle !== "none" && width >= 1) {
  rings.push({ colour: rgba(s.outlineColor), inset: parseFloat(s.outlineOffset) + width <= 0 });
}
let best = 1;
for (const r of rings) {
  const base = r.inset && own ? own.colour : around.colour;
  best = Math.max(best, ratio(over(r.colour, base), base));
}
return best < 3 - 0.005 ? "focus ring " + best.toFixed(2) + " < 3: " + label(el) + " on " + hex(around.colour) : "";
`;

/** The faults of the part of the page that `css` selects (default: the whole page). */
export function audit(app, css = "body") {
  return app.exec(pageAudit, [css]);
}

/**
 * The controls of the part of the page that `css` selects whose keyboard focus
 * cannot be seen, met by pressing Tab until the focus comes round again.
 */
export async function focusFaults(app, css = "body") {
  const tab = [{ type: "keyDown", value: "\uE004" }, { type: "keyUp", value: "\uE004" }];
  const most = 10 + (await app.exec("return (document.querySelector(arguments[0]) || document.body).querySelectorAll('*').length;", [css]));
  await app.exec("window.__ringsMet = new WeakSet(); window.__ringsLast = null;")
  const faults = [];
  let outside = 0;
  for (let i = 0; i < most; i++) {
    await app.wd("POST", app.s("/actions"), { actions: [{ type: "key", id: "keyboard", actions: tab }] });
    const got = await app.exec(pageRing, [css]);
    if (got === "again") break;
    if (got === "out" && ++outside > 3) break;
    if (got && got !== "out") faults.push(got);
  }
  await app.exec("document.activeElement?.blur()");
  return faults;
}

// The page-side check after each Tab or Shift-Tab of the sticky walk: the
// centre of the focused control is drawn, in view, and not under a sticky bar
// that does not hold it. Answers like the ring check.
const pageUnder = pageCommon + String.raw`
const el = document.activeElement;
const met = (window.__underMet ??= new WeakSet());
if (!el || el === document.body) return "out";
if (el === window.__underLast) return "";
window.__underLast = el;
if (met.has(el)) return "again";
met.add(el);
if (!scope.contains(el)) return "out";
if (!el.matches(controlCss) || !visible(el)) return "";
const r = drawn(el).getBoundingClientRect();
const [x, y] = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
// In view of every box that scrolls it.
for (let box = el.parentElement; box && box !== document.documentElement; box = box.parentElement) {
  const s = getComputedStyle(box);
  if (s.overflowY === "visible") continue;
  const v = box.getBoundingClientRect();
  if (y < v.top || y > v.bottom) return "focus out of view: " + label(el);
}
const hit = document.elementFromPoint(x, y);
if (!hit) return "focus out of the window: " + label(el);
const bar = stickyOf(hit);
if (bar && !bar.contains(el)) return "focus under a sticky bar (" + label(bar).slice(0, 40) + "): " + label(el);
return "";
`;

// Makes each box of the part looked at that scrolls under a sticky bar scroll
// to its end, so that the bar is drawn over content; answers how many.
const pageScrollUnderBars = pageCommon + String.raw`
let n = 0;
for (const box of [scope, ...scope.querySelectorAll("*")]) {
  const s = getComputedStyle(box);
  if ((s.overflowY !== "auto" && s.overflowY !== "scroll") || box.scrollHeight <= box.clientHeight + 1) continue;
  const bars = [...box.querySelectorAll("*")].filter((e) => getComputedStyle(e).position === "sticky" && visible(e));
  if (!bars.length) continue;
  box.scrollTop = box.scrollHeight;
  n++;
}
window.__underMet = new WeakSet();
window.__underLast = null;
return n;
`;

const press = (app, keys) => {
  const actions = [];
  for (const k of keys) actions.push({ type: "keyDown", value: k });
  for (const k of [...keys].reverse()) actions.push({ type: "keyUp", value: k });
  return app.wd("POST", app.s("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
};
const TAB = "\uE004";
const SHIFT = "\uE008";
// What is drawn on the next frame.
const frame = (app) => app.execAsync("requestAnimationFrame(() => arguments[0]())");

/**
 * The controls met by the keyboard whose centre lies under a sticky bar, with
 * the boxes of the part looked at scrolled to their end so that their bars
 * are drawn over content: Shift-Tab through them all from the end, then Tab
 * into them from the control before (the sidebar's last, or a dialog's close
 * button).
 */
export async function stickyFaults(app, css = "body") {
  const faults = [];
  const most = 10 + (await app.exec("return (document.querySelector(arguments[0]) || document.body).querySelectorAll('*').length;", [css]));
  for (const backwards of [true, false]) {
    if ((await app.exec(pageScrollUnderBars, [css])) === 0) return faults;
    await app.exec(
      `const scope = document.querySelector(arguments[0]);
       document.activeElement?.blur();
       if (arguments[1]) return;
       // Tab enters from the control before the scrolling content.
       const before = scope.matches("[role=dialog]")
         ? scope.querySelector("[data-modal-close]")
         : [...document.querySelectorAll("aside button, aside a[href]")].pop();
       before?.focus();`,
      [css, backwards],
    );
    let outside = 0;
    // Going forwards, the first controls met are the ones a bar can cover.
    const steps = backwards ? most : 12;
    for (let i = 0; i < steps; i++) {
      await press(app, backwards ? [SHIFT, TAB] : [TAB]);
      await frame(app);
      const got = await app.exec(pageUnder, [css]);
      if (got === "again") break;
      if (got === "out" && ++outside > 3) break;
      if (got && got !== "out") faults.push((backwards ? "Shift-Tab: " : "Tab: ") + got);
    }
  }
  await app.exec("document.activeElement?.blur()");
  return [...new Set(faults)];
}

// The buttons of the part looked at, one of each look, that the pointer can
// reach: their centres. The page marks each with data-hover-probe.
const pageHoverProbes = pageCommon + String.raw`
const looks = new Set();
const out = [];
document.querySelectorAll("[data-hover-probe]").forEach((e) => e.removeAttribute("data-hover-probe"));
for (const el of scope.querySelectorAll("button")) {
  if (!visible(el) || disabled(el)) continue;
  const b = boundary(el);
  if (!b) continue;
  const key = el.className + "|" + hex(b.around.colour);
  if (looks.has(key)) continue;
  const r = el.getBoundingClientRect();
  const [x, y] = [Math.round((r.left + r.right) / 2), Math.round((r.top + r.bottom) / 2)];
  if (x < 1 || y < 1 || x >= innerWidth - 1 || y >= innerHeight - 1) continue;
  const hit = document.elementFromPoint(x, y);
  if (!hit || !el.contains(hit)) continue;
  looks.add(key);
  el.setAttribute("data-hover-probe", String(out.length));
  // An edge drawn at rest is kept under the pointer.
  out.push([x, y, b.edges.length > 0 && b.best >= 3 - 0.005]);
}
return out;
`;

// The faults of a probed button in the state named (hovered, pressed): its
// edge, when it draws one at rest, and each of its texts. "" when the pointer
// does not put it in that state.
const pageProbed = pageCommon + String.raw`
const [, n, state, edged] = arguments;
const el = document.querySelector("[data-hover-probe='" + n + "']");
if (!el || !el.matches(state === "pressed" ? ":active" : ":hover")) return [];
getComputedStyle(el).borderColor;
for (const a of document.getAnimations()) if (a.effect && a.effect.getTiming().iterations !== Infinity) a.finish();
const out = [];
const b = edged && boundary(el);
if (b && b.best < 3 - 0.005) out.push(state + ", control boundary " + b.best.toFixed(2) + " < 3: " + label(el) + " on " + hex(b.around.colour));
for (const t of ownTexts(el)) {
  const fault = textFault(t);
  if (fault) out.push(state + ", " + fault);
}
return out;
`;

/**
 * The buttons whose edge falls under 3:1, or whose text under its contrast
 * bound, while the pointer is over them and while it presses them (released
 * away from them, so that nothing is clicked).
 */
export async function hoverFaults(app, css = "body") {
  const probes = await app.exec(pageHoverProbes, [css]);
  const faults = [];
  const pointer = (...actions) =>
    app.wd("POST", app.s("/actions"), { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  const move = (x, y) => ({ type: "pointerMove", duration: 0, origin: "viewport", x, y });
  for (let i = 0; i < probes.length; i++) {
    const [x, y, edged] = probes[i];
    await pointer(move(x, y));
    await frame(app);
    faults.push(...(await app.exec(pageProbed, [css, i, "hovered", edged])));
    await pointer({ type: "pointerDown", button: 0 });
    await frame(app);
    faults.push(...(await app.exec(pageProbed, [css, i, "pressed", edged])));
    // Released where it was pressed, the click kept from the page (a release
    // elsewhere clicks what holds both). The press gave the button the focus.
    await app.exec(`const swallow = (e) => { e.stopImmediatePropagation(); e.preventDefault(); };
      window.__swallow = swallow; window.addEventListener("click", swallow, true);`);
    await pointer({ type: "pointerUp", button: 0 });
    await app.exec(`window.removeEventListener("click", window.__swallow, true); document.activeElement?.blur();`);
  }
  // The pointer rests where it hovers nothing.
  if (probes.length) await pointer(move(0, 0));
  await app.exec("document.querySelectorAll('[data-hover-probe]').forEach((e) => e.removeAttribute('data-hover-probe'))");
  return [...new Set(faults)];
}
