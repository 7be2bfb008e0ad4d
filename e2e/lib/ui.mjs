// Small page helpers shared by the interface tests.
export async function clickByText(app, selector, text) {
  const ok = await app.exec(
    `const [sel, text] = arguments;
     const el = [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
     if (!el) return false;
     el.click();
     return true;`,
    [selector, text],
  );
  if (!ok) throw new Error(`no ${selector} reading "${text}"`);
}

export function texts(app, selector) {
  return app.exec(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, [selector]);
}

export function bodyText(app) {
  return app.exec("return document.body.innerText");
}
