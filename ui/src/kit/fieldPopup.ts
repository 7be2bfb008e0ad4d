// A field's own popup (the suggestions of a field with a list) closes on
// Escape: that key is the popup's, not the dialog's. The web view tells the
// page nothing about the popup; it shows it while the user types a text that
// some suggestion holds, or asks for it with the down arrow, and hides it on
// Escape, Enter, a choice or when the field is left.

const suggesting = new WeakSet<HTMLInputElement>();

function withList(target: EventTarget | null): HTMLInputElement | undefined {
  return target instanceof HTMLInputElement && target.hasAttribute("list") ? target : undefined;
}

function optionsOf(el: HTMLInputElement): HTMLOptionElement[] {
  const list = el.ownerDocument.getElementById(el.getAttribute("list") ?? "");
  return list ? [...list.querySelectorAll("option")] : [];
}

// Whether some suggestion of the field holds its text (and is not that text).
function hasSuggestion(el: HTMLInputElement): boolean {
  const typed = el.value.toLowerCase();
  if (typed === "") return false;
  return optionsOf(el).some((o) => {
    const value = o.value.toLowerCase();
    return value !== typed && value.includes(typed);
  });
}

if (typeof document !== "undefined") {
  document.addEventListener(
    "input",
    (e) => {
      const el = withList(e.target);
      if (!el) return;
      if (hasSuggestion(el)) suggesting.add(el);
      else suggesting.delete(el);
    },
    true,
  );
  document.addEventListener(
    "keydown",
    (e) => {
      const el = withList(e.target);
      if (!el) return;
      if (e.key === "ArrowDown" && optionsOf(el).length > 0) suggesting.add(el);
      else if (e.key === "Enter" || e.key === "Tab") suggesting.delete(el);
    },
    true,
  );
  document.addEventListener("focusout", (e) => {
    const el = withList(e.target);
    if (el) suggesting.delete(el);
  });
}

/**
 * Whether an Escape belongs to a field rather than to its dialog: a field's
 * own handler took it, or it closes the field's suggestions (which it then
 * marks closed, so that the next Escape is the dialog's).
 */
export function escapeTakenByField(e: KeyboardEvent): boolean {
  if (e.defaultPrevented) return true;
  const el = withList(e.target);
  if (!el || !suggesting.has(el)) return false;
  suggesting.delete(el);
  return true;
}
