// The sharing screen's dialogs as a user drives them.
import { clickText, goTo } from "./ui_home.mjs";

export async function openSharingDialog(app, button) {
  await goTo(app, "Partage");
  await clickText(app, "button", button);
  await app.waitFor(() => app.exec("return !!document.querySelector('[role=dialog]')"));
}

// The dialog's passphrase fields in order, filled as a user types.
export async function setPasswords(app, values) {
  const ids = await app.wd("POST", app.s("/elements"), { using: "css selector", value: "[role=dialog] input[type=password]" });
  for (let i = 0; i < values.length; i++) {
    const ref = Object.values(ids[i])[0];
    await app.wd("POST", app.s(`/element/${ref}/click`), {});
    await app.wd("POST", app.s(`/element/${ref}/value`), { text: "\uE009a\uE009\uE003" + values[i] });
  }
}
