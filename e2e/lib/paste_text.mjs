// A paste as the web view delivers one: the paste event with its text, then,
// when the page leaves it to the web view, the text inserted at the caret.
// The text is made in the page beforehand (megabytes need not cross the
// driver, and making them is not the paste's cost).
export function preparePaste(app, size) {
  return app.exec(
    `const line = "Un texte collé par erreur, ligne après ligne.\\n";
     const text = line.repeat(Math.ceil(arguments[0] / line.length)).slice(0, arguments[0]);
     window.__pasted = new DataTransfer();
     window.__pasted.setData("text/plain", text);`,
    [size],
  );
}

/** Pastes the prepared text into the field that `css` finds. */
export function pasteText(app, css) {
  return app.exec(
    `const el = document.querySelector(arguments[0]);
     el.focus();
     el.setSelectionRange(el.value.length, el.value.length);
     const data = window.__pasted;
     const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
     if (el.dispatchEvent(event)) document.execCommand("insertText", false, data.getData("text/plain"));`,
    [css],
  );
}

/** The notice under the field, once shown. */
export function cutNotice(app, css, timeout) {
  return app.waitFor(
    () =>
      app.exec("const n = document.querySelector(arguments[0])?.parentElement.querySelector('[data-cut-notice]'); return n ? n.textContent : null;", [
        css,
      ]),
    { timeout },
  );
}
