// Drives the real program with 5 MB pasted into each kind of field that
// writes to the document: a person's notes (a text area), an absence's reason
// (a line with a shorter bound), the congregation name (a line written when
// left) and a talk title (a line of the planning). Measures in the page the
// time from the paste to the painted notice and the page's longest stall.
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { goTo, leaveField } from "../e2e/lib/ui_home.mjs";
import { click, find } from "../e2e/lib/ui_people.mjs";
import { mondayOf, openPlanning } from "../e2e/lib/ui_planning.mjs";
import { preparePaste, pasteText } from "../e2e/lib/paste_text.mjs";
import { arm, line, result } from "./lib/paint_clock.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const SIZE = 5 * 1024 * 1024;
const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-fields-"));
writeDoc(join(dataDir, "congregation.ydoc"), (d) =>
  d.getMap("people").set("jean", { id: "jean", firstName: "Jean", lastName: "Roy", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1 }),
);

const emptied = (app, css) =>
  app.exec(
    `const el = document.querySelector(arguments[0]);
     const proto = el.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, "");
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    [css],
  );

async function measure(app, css) {
  const times = [];
  const gaps = [];
  for (let run = 0; run < RUNS; run++) {
    await find(app, css);
    await emptied(app, css);
    await app.waitFor(() => app.exec("return document.querySelector(arguments[0] + ' + [data-cut-notice]') === null", [css]));
    await preparePaste(app, SIZE);
    await arm(app, `${css} + [data-cut-notice]`);
    await pasteText(app, css);
    const [t, gap] = await result(app);
    times.push(t);
    gaps.push(gap);
  }
  return { times, gaps };
}

const app = await new App({ dataDir }).start();
const lines = [];
try {
  await goTo(app, "Personnes");
  await click(app, "[data-person-id=jean]");
  await click(app, "[data-tab=contact]");
  const notes = await measure(app, "textarea[data-notes]");
  lines.push(line("a person's notes", notes.times, notes.gaps));
  await click(app, "[data-tab=availability]");
  const reason = await measure(app, '[data-away-form] input[placeholder="Vacances, travail, santé…"]');
  lines.push(line("an absence's reason (200)", reason.times, reason.gaps));
  await click(app, "[role=dialog] button", "Annuler");

  await goTo(app, "Réglages");
  const name = await measure(app, "[data-testid=congregation-name]");
  lines.push(line("the congregation name", name.times, name.gaps));
  await leaveField(app);

  await openPlanning(app, mondayOf());
  const title = await measure(app, "[data-talk-title]");
  lines.push(line("a talk title", title.times, title.gaps));

  console.log(`field_paste_ui: 5 MB pasted, ${RUNS} runs each, to the painted notice; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
  for (const l of lines) console.log("  " + l);
  console.log("  target: no stall over 200 ms");
} finally {
  await app.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
