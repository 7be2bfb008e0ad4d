// Keyboard focus inside a dialog box.

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
  "[contenteditable='true']",
].join(",");

// Fields are where one types or chooses, not buttons or boxes to tick.
const fieldSelector = [
  "input:not([disabled]):not([type=hidden]):not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit]):not([type=reset]):not([type=file])",
  "select:not([disabled])",
  "textarea:not([disabled])",
].join(",");

function shown(el: Element): boolean {
  // The test DOM lays nothing out; there every element counts as shown.
  if (typeof el.checkVisibility === "function") return el.checkVisibility({ visibilityProperty: true });
  return true;
}

/** The controls that Tab reaches inside `root`, in document order. */
export function focusables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter((el) => el.tabIndex >= 0 && shown(el));
}

/**
 * Where the focus goes when a dialog opens: its first field, else the main
 * button of its footer (the last one, by the footer's order) when it can be
 * used, else its first control, else the box itself.
 */
export function firstFocus(box: HTMLElement, footer: HTMLElement | null): HTMLElement {
  const field = [...box.querySelectorAll<HTMLElement>(fieldSelector)].find(shown);
  if (field) return field;
  if (footer) {
    // The main button, unless it cannot be used yet (then not its neighbour).
    const buttons = [...footer.querySelectorAll<HTMLButtonElement>("button")].filter(shown);
    const main = buttons[buttons.length - 1];
    if (main && !main.disabled) return main;
  }
  const controls = focusables(box).filter((el) => !el.hasAttribute("data-modal-close"));
  return controls[0] ?? focusables(box)[0] ?? box;
}

/** The control that Tab (or Shift-Tab) moves to from `current`, going round. */
export function tabTarget(box: HTMLElement, current: Element | null, backwards: boolean): HTMLElement | undefined {
  const list = focusables(box);
  if (list.length === 0) return box;
  const i = current === null ? -1 : list.indexOf(current as HTMLElement);
  if (i < 0) return backwards ? list[list.length - 1] : list[0];
  return list[(i + (backwards ? list.length - 1 : 1)) % list.length];
}

// The web view shows focus moved by a script as keyboard focus only when the
// last focus did not come from a click: a dialog opened with the mouse would
// draw no ring while Tab goes round it. The option is not in the DOM types yet.
const asKeyboard = { focusVisible: true } as FocusOptions & { focusVisible: boolean };

/** Gives `el` the focus as the Tab key would, its ring drawn. */
export function focusByKey(el: HTMLElement) {
  el.focus(asKeyboard);
}

/**
 * A one-field dialog's Enter: does `action` (unless an input method is still
 * composing). The key is kept from the control that gets the focus back when
 * the dialog closes, which would press it again.
 */
export function onEnter(action: () => void) {
  return (e: { key: string; nativeEvent: KeyboardEvent; preventDefault(): void }) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    action();
  };
}
