// Weeks found and weeks changed told apart, in the real program: a file in
// which no week can be read is refused, by hand and when downloaded; a file
// whose weeks are already there is up to date.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { autoState, automationDataDir, noProxy, startOnScreen } from "./lib/automation.mjs";
import { FakeMedia, dueIssues } from "./lib/fake_media.mjs";
import { noWeekEpubs, workbookEpub, workbookWeeks } from "./lib/epub.mjs";
import { clickText, goTo, savedMap, text, texts } from "./lib/ui_home.mjs";

let media, app, dataDir, answers;

before(async () => {
  media = await new FakeMedia().start();
  // Paused: only the checks the test asks for run.
  dataDir = automationDataDir("quorvel-e2e-weeks-", { enabled: false });
  answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "");
  app = new App({ dataDir, env: { ...noProxy, QUORVEL_MEDIA_LINKS_URL: media.base, QUORVEL_DIALOG_ANSWERS: answers } });
  await startOnScreen(app);
});

after(async () => {
  await app?.stop();
  await media?.stop();
});

test("a manual import refuses each file without a readable week and says up to date only for weeks already there", async () => {
  const dir = join(dataDir, "chosen");
  mkdirSync(dir);
  const [studyEdition, noPart, emptySpine] = noWeekEpubs().map(([, bytes]) => bytes);
  const files = {
    "mwb_F_203407.epub": workbookEpub("203407"),
    "mwb_F_203401.epub": studyEdition,
    "w_F_203403.epub": noPart,
    "mwb_F_203405.epub": emptySpine,
  };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  const chosen = [...Object.keys(files), "mwb_F_203407.epub"].map((name) => join(dir, name));
  writeFileSync(answers, JSON.stringify(chosen) + "\n");
  await goTo(app, "Publications");
  await clickText(app, "button", "Importer un EPUB");
  await app.waitFor(async () => (await texts(app, "[data-testid=import-results] li")).length === 5);
  assert.deepEqual(await texts(app, "[data-testid=import-results] li"), [
    "2 semaines importées depuis mwb_F_203407.epub",
    "mwb_F_203401.epub refusé : Aucune semaine trouvée dans mwb_F_203401.epub",
    "w_F_203403.epub refusé : Aucune semaine trouvée dans w_F_203403.epub",
    "mwb_F_203405.epub refusé : Aucune semaine trouvée dans mwb_F_203405.epub",
    "0 semaine : déjà à jour (mwb_F_203407.epub)",
  ]);
  assert.deepEqual(await app.exec("return [...document.querySelectorAll('[data-testid=import-results] li')].map((l) => l.dataset.failed)"), [
    "false",
    "true",
    "true",
    "true",
    "false",
  ]);
  // The document holds the workbook's weeks and nothing from the refused files.
  const programs = await app.waitFor(() => {
    const p = savedMap(app, "programs");
    return Object.keys(p).length > 0 && p;
  });
  assert.deepEqual(Object.keys(programs).sort(), workbookWeeks("203407"));
  assert.deepEqual(
    (await autoState(app)).log.map((e) => e.text),
    ["Import manuel de mwb_F_203407.epub : 0 semaine", "Import manuel de mwb_F_203407.epub : 2 semaines"],
  );
});

test("a downloaded file without a readable week is an error of its item and of the log, not up to date", async () => {
  const due = dueIssues(new Date(), 2);
  const cases = noWeekEpubs().map(([what, bytes], i) => ({ what, ...due[i], name: `${due[i].pub}_F_${due[i].issue}.epub`, bytes }));
  for (const c of cases) media.publish({ pub: c.pub, issue: c.issue, name: c.name, bytes: c.bytes });
  const before = (await autoState(app)).lastRun;
  await goTo(app, "Publications");
  await clickText(app, "button", "Vérifier maintenant");
  await app.waitFor(async () => {
    const s = await autoState(app);
    return !s.running && s.lastRun !== before && s;
  }, { timeout: 30000 });
  const state = await autoState(app);
  for (const c of cases) {
    const item = state.items.find((i) => i.pub === c.pub && i.issue === c.issue);
    assert.equal(item.status, "error", c.what);
    assert.equal(item.message, `Aucune semaine trouvée dans ${c.name}`, c.what);
    // The page follows the state's event.
    const detail = `[data-item='${c.pub}_${c.issue}_EPUB'] [data-testid=item-detail]`;
    await app.waitFor(async () => (await text(app, detail))?.endsWith(` · Aucune semaine trouvée dans ${c.name}`));
  }
  const lines = state.log.map((e) => `${e.level} ${e.text}`);
  assert.equal(lines[0], "error Vérification terminée : 3 erreurs");
  for (const c of cases) assert.ok(lines.includes(`error ${c.pub} ${c.issue} EPUB : Aucune semaine trouvée dans ${c.name}`), c.what);
  assert.ok(!lines.some((l) => l.includes("tout est à jour")));
});
