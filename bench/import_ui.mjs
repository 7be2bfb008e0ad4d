// Drives the real program: 1,000 stored people and a file of 2,000 rows
// (1,000 new, 500 changed, 500 unchanged). Measures in the page the time from
// the file input's change to the painted preview with its counts, and from
// the import button's click to the painted success message.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "../e2e/lib/app.mjs";
import { writeDoc } from "../e2e/lib/ydoc.mjs";
import { clickButton, find, openPeople } from "../e2e/lib/ui_people.mjs";
import { chooseFile, element } from "../e2e/lib/ui_import.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const firstNames = ["Jean", "Marie", "Luc", "Anne", "Paul", "Léa", "Marc", "Chloé", "Hugo", "Élise", "Noé", "Sarah"];
const row = (i) => ({
  firstName: firstNames[i % firstNames.length],
  lastName: `Martin-${i}`,
  gender: i % 2 ? "F" : "M",
  birth: `19${50 + (i % 50)}-0${1 + (i % 9)}-1${i % 10}`,
  phone: `06 ${String(i).padStart(8, "0")}`,
  group: `Groupe ${i % 8}`,
});

const dataDir = mkdtempSync(join(tmpdir(), "quorvel-bench-import-"));
writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
  const people = d.getMap("people");
  for (let i = 0; i < 1000; i++) {
    const id = `p${String(i).padStart(15, "0")}`;
    people.set(id, { id, ...row(i), status: "publisher", privileges: ["prayer"], active: true, appAccess: true, updatedAt: 1 });
  }
});
const lines = ["Prénom;Nom;Sexe;Statut;Naissance;Mobile;Groupe"];
for (let i = 0; i < 2000; i++) {
  const r = row(i);
  const phone = i < 500 ? `07 ${String(i).padStart(8, "0")}` : r.phone;
  const birth = r.birth.split("-").reverse().join("/");
  lines.push([r.firstName, r.lastName, r.gender === "F" ? "F" : "M", "Proclamateur", birth, phone, r.group].join(";"));
}
const file = join(dataDir, "liste-2000.csv");
writeFileSync(file, lines.join("\r\n") + "\r\n");

// Records, in the page, the time from an event to the frame painted once
// every [selector, text] of `ready` shows (text null: the element exists).
// The page's policy allows no eval, so the condition is data.
const arm = (app, event, target, ready) =>
  app.exec(
    `const [event, target, ready] = arguments;
     window.__took = undefined;
     const listener = (e) => {
       if (!e.target.matches(target)) return;
       document.removeEventListener(event, listener, true);
       const t0 = performance.now();
       const check = () => {
         const shown = ready.every(([sel, text]) => {
           const el = document.querySelector(sel);
           return el !== null && (text === null || el.textContent === text);
         });
         if (shown) requestAnimationFrame(() => (window.__took = performance.now() - t0));
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);
     };
     document.addEventListener(event, listener, true);`,
    [event, target, ready],
  );
const took = (app) =>
  app.waitFor(() => app.exec(`return window.__took ?? null`), { timeout: 30000, interval: 20 }).catch(async (e) => {
    const counts = await app.exec(`return [...document.querySelectorAll("[data-import-count]")].map((b) => b.textContent).join(" / ")`);
    throw new Error(`${e.message}; counts shown: ${counts}`);
  });

const countsShown = [
  ["[data-import-count=create]", "1000 nouvelles"],
  ["[data-import-count=update]", "500 mises à jour"],
  ["[data-import-count=same]", "500 inchangées"],
];

const app = await new App({ dataDir }).start();
try {
  await openPeople(app);
  await clickButton(app, "Importer");
  const previews = [];
  for (let run = 0; run < 5; run++) {
    await find(app, "[role=dialog] [data-import-zone]");
    await arm(app, "change", "input[data-import-file]", countsShown);
    await chooseFile(app, file);
    previews.push(await took(app));
    if (run < 4) await clickButton(app, "Autre fichier");
  }
  await arm(app, "click", "[data-import-apply]", [["[data-import-success]", null]]);
  const apply = await element(app, "[data-import-apply]");
  await app.wd("POST", app.s(`/element/${apply[ELEMENT]}/click`), {});
  const applied = await took(app);
  const success = await app.exec(`return document.querySelector("[data-import-success]").textContent`);
  const stored = await app.exec(`return document.querySelector("[data-people-grid]")?.dataset.count ?? null`);
  previews.sort((a, b) => a - b);
  const median = previews[Math.floor(previews.length / 2)];
  console.log(`import_ui: 2,000 rows (1,000 stored people): preview ${median.toFixed(0)} ms median of ${previews.length} ` +
    `(${previews.map((t) => t.toFixed(0)).join(", ")}), import ${applied.toFixed(0)} ms; "${success}"; grid count ${stored}`);
  console.log(`import_ui: preview + import ${(median + applied).toFixed(0)} ms (target under 1000 ms)`);
} finally {
  await app.stop();
}
