// A paste as the web view delivers one: the paste event with its text, then,
// when the page leaves it to the web view, the whole text inserted at the
// caret at once (within the field's maxlength, a line's breaks dropped) and
// told by one input event. The text is made in the page beforehand
// (megabytes need not cross the driver, and making them is not the paste's cost).

/** Prepares a text of `size` characters of lines, or the text given. */
export function preparePaste(app, sizeOrText) {
  return app.exec(
    `const given = arguments[0];
     const line = "Un texte collé par erreur, ligne après ligne.\\n";
     const text = typeof given === "string" ? given : line.repeat(Math.ceil(given / line.length)).slice(0, given);
     window.__pasted = new DataTransfer();
     window.__pasted.setData("text/plain", text);`,
    [sizeOrText],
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
     if (!el.dispatchEvent(event)) return;
     // An insertion command would take each line break as a paragraph of its
     // own, for minutes at thousands of lines: a real paste is one insertion.
     const start = el.selectionStart;
     const end = el.selectionEnd;
     let text = data.getData("text/plain");
     if (el instanceof HTMLInputElement) text = text.replace(/[\\r\\n]/g, "");
     if (el.maxLength >= 0) text = text.slice(0, Math.max(0, el.maxLength - (el.value.length - (end - start))));
     el.setRangeText(text, start, end, "end");
     el.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste", data: text }));`,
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
