// A control that gets the focus is scrolled clear of the sticky bars of the
// boxes that scroll it (the page header, a dialog's tab bar, a table's head):
// the web view brings it into its scrolling box, but not out from under a bar
// that stays drawn over that box's top or bottom.

// Room left between a bar and the control, for the focus ring.
const MARGIN = 8;

const scrolls = (el: Element) => {
  const y = getComputedStyle(el).overflowY;
  return (y === "auto" || y === "scroll") && el.scrollHeight > el.clientHeight;
};

/** The sticky bars of `box` (not inside a nearer scrolling box) drawn over `target`'s rows. */
function barsOver(box: Element, target: Element) {
  const bars: { top: boolean; rect: DOMRect }[] = [];
  for (const bar of box.querySelectorAll<HTMLElement>(".sticky, [data-sticky]")) {
    if (bar.contains(target) || target.contains(bar)) continue;
    const s = getComputedStyle(bar);
    if (s.position !== "sticky" || !bar.getClientRects().length) continue;
    // A bar of a box nested inside this one moves with its own box.
    let owner = bar.parentElement;
    while (owner && owner !== box && !scrolls(owner)) owner = owner.parentElement;
    if (owner !== box) continue;
    bars.push({ top: s.top !== "auto", rect: bar.getBoundingClientRect() });
  }
  return bars;
}

/**
 * Scrolls each box that holds `target` just enough to show it whole, clear of
 * the box's sticky bars (as the web view's own scrolling into view would,
 * which then has nothing left to do).
 */
export function clearOfBars(target: Element) {
  for (let box = target.parentElement; box; box = box.parentElement) {
    // Boxes around a fixed one do not move it.
    if (getComputedStyle(box).position === "fixed") break;
    if (!scrolls(box)) continue;
    const r = target.getBoundingClientRect();
    const view = box.getBoundingClientRect();
    // The part of the box that the bars leave free.
    let [free, freeEnd, margin] = [view.top, view.bottom, 0];
    for (const b of barsOver(box, target)) {
      if (b.rect.right <= r.left || b.rect.left >= r.right) continue;
      margin = MARGIN;
      if (b.top) free = Math.max(free, b.rect.bottom);
      else freeEnd = Math.min(freeEnd, b.rect.top);
    }
    if (r.top < free + margin) box.scrollTop -= free + margin - r.top;
    else if (r.bottom > freeEnd - margin) box.scrollTop += Math.min(r.bottom - (freeEnd - margin), r.top - (free + margin));
  }
}

let installed = false;

/** Keeps `target` clear now and once more on the next frame, after anything that moved with the focus. */
function settle(target: Element) {
  clearOfBars(target);
  requestAnimationFrame(() => {
    if (document.activeElement === target) clearOfBars(target);
  });
}

/**
 * From now on, every focused control is kept clear of the sticky bars. The
 * focus events are not enough: the web view sends none when Tab enters a date
 * or time field (the focus lands on a part inside it). The key that moves the
 * focus is seen at the document before anything else, and the control that
 * has the focus once it has moved is checked then.
 */
export function keepFocusClearOfBars() {
  if (installed) return;
  installed = true;
  document.addEventListener("focusin", (e) => {
    // The web view brings the control into view after the focus event, and
    // only when it is not in view already: it is in view by then.
    if (e.target instanceof Element) settle(e.target);
  });
  document.addEventListener(
    "keydown",
    (e) => {
      // The web view names Shift-Tab "Unidentified" (its key is ISO_Left_Tab).
      if (e.key !== "Tab" && e.code !== "Tab" && e.keyCode !== 9) return;
      // The focus moves once the key's handlers (a dialog's own round) and the
      // web view have done their part: after this task, before the next frame.
      setTimeout(() => {
        const el = document.activeElement;
        if (el && el !== document.body) settle(el);
      });
    },
    true,
  );
}
