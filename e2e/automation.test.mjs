// The publication automation in the real program against a fake media-links
// server on 127.0.0.1: timer and manual checks, downloads into the library,
// the import of a workbook built here, settings, manual import of files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { autoState, automationDataDir, noProxy, startOnScreen } from "./lib/automation.mjs";
import { FakeMedia, dueIssues } from "./lib/fake_media.mjs";
import { workbookEpub, workbookWeeks } from "./lib/epub.mjs";
import { click, clickText, goTo, savedMap, text, texts } from "./lib/ui_home.mjs";
import { openPlanning } from "./lib/ui_planning.mjs";

let media, app, dataDir, library, answers, due, workbook, startedAt, releaseFirst;

function deviceJson() {
  return JSON.parse(readFileSync(join(dataDir, "device.json"), "utf8"));
}
const monthDir = (issue) => `${issue.slice(0, 4)}-${issue.slice(4)}`;
const rowStatus = (key) => app.exec("const el = document.querySelector(`[data-item='${arguments[0]}']`); return el ? el.dataset.status : null", [key]);
const logLines = () => texts(app, "[data-level]");
const idle = () => app.waitFor(async () => !(await autoState(app)).running, { timeout: 30000 });
// No check runs and none is due soon: the loop waits for its interval, not
// for a check that a changed setting woke (2 s later, or later under load).
const settled = () =>
  app.waitFor(async () => {
    const s = await autoState(app);
    return !s.running && s.nextRun > Date.now() + 60_000;
  }, { timeout: 30000 });

before(async () => {
  media = await new FakeMedia().start();
  dataDir = automationDataDir("quorvel-e2e-auto-");
  library = join(dataDir, "library");
  answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "");
  due = dueIssues(new Date(), 2);
  workbook = due[0];
  media.publish({ pub: "mwb", issue: workbook.issue, name: `mwb_F_${workbook.issue}.epub`, bytes: workbookEpub(workbook.issue) });
  app = new App({ dataDir, env: { ...noProxy, QUORVEL_MEDIA_LINKS_URL: media.base + "/ignored/path", QUORVEL_DIALOG_ANSWERS: answers, QUORVEL_TRANSFER_LIMITS: "5,600" } });
  // The first check cannot end before the first test has read its plan.
  releaseFirst = media.hold();
  startedAt = Date.now();
  await startOnScreen(app);
});

after(async () => {
  releaseFirst?.();
  await app?.stop();
  await media?.stop();
});

test("the first check comes 8 s after start, downloads and imports the workbook", async () => {
  // The program's own plan: 8 s after its loop began, which was after the
  // test started the program and before this read. Its first check cannot
  // have ended (the fake holds its answers), so the plan is still the first.
  const planned = await app.waitFor(async () => {
    const s = await autoState(app);
    return typeof s.nextRun === "number" && s;
  });
  const readAt = Date.now();
  assert.equal(planned.lastRun, null);
  assert.ok(planned.nextRun >= startedAt + 7999, `first check planned ${planned.nextRun - startedAt} ms after the program was started`);
  assert.ok(planned.nextRun <= readAt + 8001, `first check planned ${planned.nextRun - readAt} ms after the plan was read`);
  // What the screen says is read against the program's own state at that
  // moment, not against the time the test thinks has passed: on a loaded
  // machine the first check may have begun before the screen is read.
  await goTo(app, "Publications");
  const sight = await app.waitFor(async () => {
    const before = await autoState(app);
    const line = await text(app, "[data-testid=check-times]");
    const after = await autoState(app);
    const waiting = (s) => s.lastRun === null && !s.running && typeof s.nextRun === "number";
    if (!waiting(before) || !waiting(after)) return { line, early: false };
    return /prochaine/.test(line ?? "") && { line, early: true };
  }, { timeout: 30000 });
  if (sight.early) assert.match(sight.line, /^Dernière vérification : jamais · prochaine (dans 0 min|à l’instant)$/);
  releaseFirst();
  await app.waitFor(() => media.queries().length >= due.length, { timeout: 30000 });
  const first = media.queries()[0];
  // The check came as planned, never before (how soon after is the
  // benchmark's: a loaded machine delays any timer).
  assert.ok(first.start >= planned.nextRun - 100, `first query ${planned.nextRun - first.start} ms before its plan`);
  assert.deepEqual(
    media.queries().map((q) => `${q.pub} ${q.issue} ${q.lang} ${q.format}`),
    due.map((d) => `${d.pub} ${d.issue} F EPUB`),
  );
  assert.equal(first.headers["user-agent"], "TVL/0.2 (harvelin)");
  assert.match(first.target, /^\/apis\/pub-media\/GETPUBMEDIALINKS\?output=json&alllangs=0&pub=mwb&issue=\d{6}&langwritten=F&fileformat=EPUB$/);

  const key = `mwb_${workbook.issue}_EPUB`;
  await app.waitFor(async () => (await rowStatus(key)) === "downloaded", { timeout: 30000 });
  const target = join(library, monthDir(workbook.issue), `mwb_F_${workbook.issue}.epub`);
  assert.deepEqual(readFileSync(target), workbookEpub(workbook.issue));
  assert.equal(existsSync(target + ".part"), false);

  // The weeks are in the document as the import wrote them.
  const weeks = workbookWeeks(workbook.issue);
  const programs = await app.waitFor(() => {
    const p = savedMap(app, "programs");
    return weeks.every((w) => p[w]?.midweek?.source === `mwb_${workbook.issue}`) && p;
  });
  assert.equal(programs[weeks[0]].midweek.parts[0].title, "Titre 1");
  assert.equal(programs[weeks[1]].midweek.parts[0].title, "Titre 2");

  // Waiting items say why; the journal tells what happened, newest first.
  await idle();
  const other = `${due[1].pub}_${due[1].issue}_EPUB`;
  assert.equal(await rowStatus(other), "waiting");
  assert.match(await text(app, `[data-item='${other}'] [data-testid=item-detail]`), / · Pas encore publié sur publications\.example$/);
  assert.match(await text(app, `[data-item='${key}'] [data-testid=item-detail]`), / · 2 semaines importées$/);
  const lines = await logLines();
  assert.match(lines[0], new RegExp(`2 semaines mises à jour depuis mwb_F_${workbook.issue}\\.epub$`));
  assert.match(lines[1], new RegExp(`Téléchargé : mwb_F_${workbook.issue}\\.epub$`));
  assert.match(await text(app, "[data-testid=status-auto]"), /^Automatique · /);
  const log = JSON.parse(readFileSync(join(dataDir, "automation-log.json"), "utf8"));
  assert.equal(log.length, 2);

  // The imported parts are on the planning board.
  await openPlanning(app, weeks[1]);
  await app.waitFor(() => app.exec("return document.body.innerText.includes('Titre 2')"));
  await goTo(app, "Publications");
});

test("a second check finds the file in place: ok, nothing imported, all up to date, one request at a time", async () => {
  const before = media.queries().length;
  const downloads = media.requests.filter((r) => r.path.startsWith("/files/")).length;
  await clickText(app, "button", "Vérifier maintenant");
  await app.waitFor(() => media.queries().length >= before + due.length, { timeout: 30000 });
  await idle();
  const qs = media.queries().slice(before);
  for (let i = 1; i < qs.length; i++) assert.ok(qs[i].start >= qs[i - 1].end, "requests one after the other");
  assert.equal(media.requests.filter((r) => r.path.startsWith("/files/")).length, downloads);
  const key = `mwb_${workbook.issue}_EPUB`;
  await app.waitFor(async () => (await rowStatus(key)) === "ok");
  assert.equal(await text(app, `[data-item='${key}'] [data-testid=item-detail]`), (await autoState(app)).items[0].covers);
  const state = await autoState(app);
  assert.equal(state.items[0].imported, 0);
  await app.waitFor(async () => (await logLines())[0]?.endsWith("Vérification terminée : tout est à jour"));
  assert.ok((await app.exec("return document.querySelectorAll('[aria-label=\"Afficher le fichier\"]').length")) === 1);
});

test("while a check runs the sidebar says so and auto_run returns at once", async () => {
  // The check lasts until the screens have been seen saying so, however
  // slowly they come on a loaded machine: its answers are held until then.
  const release = media.hold();
  const lastRun = (await autoState(app)).lastRun;
  try {
    await clickText(app, "button", "Vérifier maintenant");
    await app.waitFor(async () => (await text(app, "[data-testid=status-auto]")) === "Vérification publications.example…");
    assert.equal(await app.exec("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Vérifier maintenant').disabled"), true);
    const r = await app.invoke("auto_run", {});
    assert.deepEqual(r, { ok: true, value: null });
    // It answered while the held check still runs: it did not wait for it
    // (a round trip's time says nothing on a loaded machine).
    assert.equal((await autoState(app)).running, true, "auto_run during a check answers at once");
    await goTo(app, "Aujourd’hui");
    await app.waitFor(async () => (await text(app, "[data-testid=automation-line]")) === "Vérification de publications.example en cours…");
    // All of it was seen during the one check this test started.
    const during = await autoState(app);
    assert.equal(during.running, true);
    assert.equal(during.lastRun, lastRun);
  } finally {
    release();
  }
  await idle();
  await app.waitFor(async () => (await text(app, "[data-testid=automation-line]"))?.startsWith("Dernière vérification : à l’instant"));
});

test("each setting lands in device.json; disabling and enabling keep the timings; the language changes the next query", async () => {
  await goTo(app, "Publications");
  await click(app, "[aria-label=Automatisation]");
  await app.waitFor(() => deviceJson().automation.enabled === false);
  await app.waitFor(async () => (await autoState(app)).nextRun === null);
  await app.waitFor(async () => (await text(app, "[data-testid=status-auto]")) === "Automatisations en pause");
  assert.doesNotMatch(await text(app, "[data-testid=check-times]"), /prochaine/);

  const before = media.queries().length;
  const t = Date.now();
  await click(app, "[aria-label=Automatisation]");
  await app.waitFor(() => deviceJson().automation.enabled === true);
  // Planned 2 s after the loop woke, which was after the click and before
  // the plan was read.
  const next = await app.waitFor(async () => (await autoState(app)).nextRun);
  const seen = Date.now();
  assert.ok(next >= t + 1999 && next <= seen + 2001, `planned ${next - t} ms after the click, ${next - seen} ms after it was read`);
  await app.waitFor(() => media.queries().length > before, { timeout: 30000 });
  assert.ok(media.queries()[before].start >= next - 100, `check ${next - media.queries()[before].start} ms before its plan`);
  await idle();

  await click(app, "select[data-testid=months-ahead] option[value='3']");
  await app.waitFor(() => deviceJson().automation.monthsAhead === 3);
  await click(app, "[data-format=PDF]");
  await app.waitFor(() => JSON.stringify(deviceJson().automation.formats) === '["EPUB","PDF"]');
  await click(app, "[aria-label='Import automatique']");
  await app.waitFor(() => deviceJson().automation.autoImport === false);
  // A refused patch shows the configuration reader's text and changes nothing.
  const refused = await app.invoke("auto_configure", { patch: { monthsAhead: "2" } });
  assert.equal(refused.ok, false);
  assert.equal(deviceJson().automation.monthsAhead, 3);

  await click(app, "select[data-testid=publication-language] option[value='S']");
  await app.waitFor(() => savedMap(app, "settings").language === "S");
  // The changes above woke the loop: its check comes 2 s after the last one,
  // in the new language when it landed by then. The language alone wakes
  // nothing: on a loaded machine the woken check may have asked before it
  // landed, and the next check is asked for.
  await idle();
  if (!media.queries().some((q) => q.lang === "S")) assert.deepEqual(await app.invoke("auto_run", {}), { ok: true, value: null });
  await app.waitFor(() => media.queries().some((q) => q.lang === "S"), { timeout: 30000 });
  await settled();
  const last = media.queries().filter((q) => q.lang === "S");
  assert.ok(last.some((q) => q.format === "PDF"));
  assert.equal(new Set(last.map((q) => q.pub + q.issue)).size, dueIssues(new Date(), 3).length);
});

test("several chosen files are imported and logged; a badly named one shows its text and logs nothing", async () => {
  const dir = join(dataDir, "chosen");
  mkdirSync(dir, { recursive: true });
  const second = due.find((d) => d.pub === "mwb" && d.issue !== workbook.issue);
  const fresh = join(dir, `MWB_F_${second.issue}_extra.epub`);
  const again = join(dir, `mwb_F_${workbook.issue}.epub`);
  writeFileSync(fresh, workbookEpub(second.issue, { prefix: "Manuel" }));
  writeFileSync(again, workbookEpub(workbook.issue));
  const bad = join(dir, "cahier.epub");
  writeFileSync(bad, workbookEpub(second.issue));
  writeFileSync(answers, JSON.stringify([fresh, again]) + "\n" + bad + "\n");

  const logBefore = (await autoState(app)).log.length;
  await clickText(app, "button", "Importer un EPUB");
  await app.waitFor(async () => (await autoState(app)).log.length === logBefore + 2);
  const log = (await autoState(app)).log;
  assert.equal(log[0].text, `Import manuel de mwb_F_${workbook.issue}.epub : 0 semaine`);
  assert.equal(log[1].text, `Import manuel de MWB_F_${second.issue}_extra.epub : 2 semaines`);
  const programs = await app.waitFor(() => {
    const p = savedMap(app, "programs");
    return p[workbookWeeks(second.issue)[0]]?.midweek && p;
  });
  assert.equal(programs[workbookWeeks(second.issue)[0]].midweek.parts[0].title, "Manuel 1");
  const dialog = readFileSync(answers + ".log", "utf8").trim().split("\n").map((l) => JSON.parse(l)).at(-1);
  assert.equal(dialog.multiple, true);
  assert.deepEqual(dialog.filters, [{ name: "EPUB", extensions: ["epub"] }]);

  await clickText(app, "button", "Importer un EPUB");
  // The refusal names the file; nothing is logged.
  await app.waitFor(async () => (await text(app, "[data-testid=import-results] li")) === "cahier.epub refusé : Nom attendu : mwb_F_202701.epub ou w_F_202610.epub");
  assert.equal((await autoState(app)).log.length, logBefore + 2);
  // A cancelled dialog is no failure.
  writeFileSync(answers, "\n");
  assert.deepEqual(await app.invoke("auto_import_file", {}), { ok: true, value: null });
});

test("hostile answers leave nothing outside the month folder; an error item shows its text", async () => {
  const lang = "S";
  const [, study, next] = dueIssues(new Date(), 3);
  const bytes = Buffer.from("not an epub");
  const answer = (url) => ({
    status: 200,
    body: JSON.stringify({ files: { [lang]: { EPUB: [{ title: "x", file: { url }, filesize: bytes.length }] } } }),
  });
  media.files.set("/", bytes); // "/files/.." as the client sends it
  media.files.set("/files/a%5C..%5C..%5Cevil.epub", bytes);
  media.answers.set(`${study.pub} ${study.issue} ${lang} EPUB`, answer(`${media.base}/files/..`));
  media.answers.set(`${next.pub} ${next.issue} ${lang} EPUB`, answer(`${media.base}/files/a\\..\\..\\evil.epub`));
  media.answers.set(`mwb ${workbook.issue} ${lang} PDF`, { status: 500, body: "{}" });
  await clickText(app, "button", "Vérifier maintenant");
  await app.waitFor(async () => (await autoState(app)).lastRun && (await rowStatus(`mwb_${workbook.issue}_PDF`)) === "error", { timeout: 30000 });
  await idle();
  assert.equal(await text(app, `[data-item='mwb_${workbook.issue}_PDF'] [data-testid=item-detail]`), `${workbook.covers ?? (await autoState(app)).items[1].covers} · publications.example a répondu 500`);
  const items = (await autoState(app)).items;
  const file = (pub, issue) => items.find((i) => i.pub === pub && i.issue === issue && i.format === "EPUB").file;
  assert.equal(file(study.pub, study.issue), join(library, monthDir(study.issue), `${study.pub}_${lang}_${study.issue}.epub`));
  assert.equal(file(next.pub, next.issue), join(library, monthDir(next.issue), `${next.pub}_${lang}_${next.issue}.epub`));
  assert.deepEqual(readFileSync(file(study.pub, study.issue)), bytes);
  assert.ok((await logLines()).some((l) => l.endsWith(`mwb ${workbook.issue} PDF : publications.example a répondu 500`)));
  const { readdirSync } = await import("node:fs");
  for (const name of readdirSync(dataDir)) assert.ok(!name.includes("evil") && name !== "files", name);
  for (const month of readdirSync(library)) {
    assert.match(month, /^\d{4}-\d{2}$/);
    for (const f of readdirSync(join(library, month))) assert.doesNotMatch(f, /evil|\\/);
  }
});

test("a chosen library folder is stored and shown at once; a cancelled choice changes nothing", async () => {
  const chosen = join(dataDir, "autre bibliothèque");
  writeFileSync(answers, chosen + "\n");
  await click(app, "[data-testid=library-dir]");
  await app.waitFor(async () => (await text(app, "[data-testid=library-dir]")) === chosen);
  assert.equal(deviceJson().automation.libraryDir, chosen);
  const dialog = readFileSync(answers + ".log", "utf8").trim().split("\n").map((l) => JSON.parse(l)).at(-1);
  assert.equal(dialog.kind, "folder");
  assert.equal(dialog.startFolder, library);
  // Cancelled: nothing changes.
  writeFileSync(answers, "\n");
  assert.deepEqual(await app.invoke("auto_choose_library", {}), { ok: true, value: null });
  assert.equal(deviceJson().automation.libraryDir, chosen);
});

test("the settings card shows the months a check covers and the wait the loop really uses", async () => {
  await goTo(app, "Publications");
  const shownMonths = () => app.exec("return document.querySelector('select[data-testid=months-ahead]').selectedOptions[0].textContent");
  const selectedMonths = () => app.exec("return document.querySelector('select[data-testid=months-ahead]').value");
  // A check covers at most 24 months ahead, whatever is stored.
  for (const [patch, months, hours] of [
    [{ monthsAhead: 0, intervalHours: 0 }, 0, 1],
    [{ monthsAhead: 24, intervalHours: 4294967295 }, 24, 876000],
    [{ monthsAhead: 25, intervalHours: 6 }, 24, 6],
    [{ monthsAhead: 99, intervalHours: 6 }, 24, 6],
  ]) {
    assert.equal((await app.invoke("auto_configure", { patch })).ok, true);
    await app.waitFor(async () => (await selectedMonths()) === String(patch.monthsAhead));
    assert.equal(await shownMonths(), `Mois en cours + ${months}`);
    assert.match(await text(app, "[data-card=settings]"), new RegExp(`toutes les ${hours} h et à chaque ouverture`));
  }
  const queried = media.queries().length;
  assert.equal((await app.invoke("auto_configure", { patch: { monthsAhead: 3, intervalHours: 6 } })).ok, true);
  await app.waitFor(async () => (await shownMonths()) === "Mois en cours + 3");
  // The check these changes woke has run.
  await app.waitFor(() => media.queries().length > queried, { timeout: 30000 });
  await idle();
});

test("a manual import says on screen what became of each file", async () => {
  const dir = join(dataDir, "chosen3");
  mkdirSync(dir, { recursive: true });
  // An issue no other test imports: next year's workbook of the same month.
  const fresh = { pub: "mwb", issue: `${Number(workbook.issue.slice(0, 4)) + 1}${workbook.issue.slice(4)}` };
  const files = [join(dir, `mwb_F_${fresh.issue}.epub`), join(dir, `mwb_F_${workbook.issue}.epub`), join(dir, "programme.epub")];
  writeFileSync(files[0], workbookEpub(fresh.issue, { prefix: "Trois" }));
  writeFileSync(files[1], workbookEpub(workbook.issue));
  writeFileSync(files[2], workbookEpub(fresh.issue));
  writeFileSync(answers, JSON.stringify(files) + "\n");
  await goTo(app, "Publications");
  await clickText(app, "button", "Importer un EPUB");
  await app.waitFor(async () => (await texts(app, "[data-testid=import-results] li")).length === 3);
  const lines = await texts(app, "[data-testid=import-results] li");
  assert.equal(lines[0], `2 semaines importées depuis mwb_F_${fresh.issue}.epub`);
  assert.equal(lines[1], `0 semaine : déjà à jour (mwb_F_${workbook.issue}.epub)`);
  assert.equal(lines[2], "programme.epub refusé : Nom attendu : mwb_F_202701.epub ou w_F_202610.epub");
  // Seen without scrolling: the lines sit inside the window.
  const inView = await app.exec(
    "const r = document.querySelector('[data-testid=import-results]').getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight",
  );
  assert.equal(inView, true);
  // Until the next action.
  await click(app, "[data-format=PDF]");
  await app.waitFor(async () => (await texts(app, "[data-testid=import-results] li")).length === 0);
  await idle();
});

test("a trickling download and one that stops after its headers each end their item; the next check runs", async () => {
  // Bounds shortened for the test (QUORVEL_TRANSFER_LIMITS): 1 KiB/s over 5 s.
  const lang = (await autoState(app)).language;
  const [slow, silent] = dueIssues(new Date(), 3).slice(-2);
  const trickle = media.trickle("/stalled/trickle.epub", 100000, 2);
  const stalled = media.trickle("/stalled/silent.epub", 100000, 0);
  const answer = (path) => ({
    status: 200,
    body: JSON.stringify({ files: { [lang]: { EPUB: [{ title: "x", file: { url: media.base + path }, filesize: 100000 }] } } }),
  });
  media.answers.set(`${slow.pub} ${slow.issue} ${lang} EPUB`, answer("/stalled/trickle.epub"));
  media.answers.set(`${silent.pub} ${silent.issue} ${lang} EPUB`, answer("/stalled/silent.epub"));
  const tooSlow = "Transfert abandonné : le serveur envoie moins de 1 Kio/s en moyenne depuis 5 s";
  await goTo(app, "Publications");
  for (let round = 1; round <= 2; round++) {
    // A check that an earlier setting woke may still run or be about to.
    await settled();
    await app.waitFor(async () => !(await app.exec("return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Vérifier maintenant').disabled")));
    const lastRun = (await autoState(app)).lastRun;
    await clickText(app, "button", "Vérifier maintenant");
    await app.waitFor(() => trickle.length === round && stalled.length === round && stalled[round - 1].closed, { timeout: 75000 });
    // The state read below is the one of the check this round started: it
    // ended after the test's downloads did.
    const state = await app.waitFor(async () => {
      const s = await autoState(app);
      return !s.running && s.lastRun !== lastRun && s;
    });
    assert.ok(state.lastRun >= stalled[round - 1].closed - 1);
    for (const [d, seen] of [[slow, trickle], [silent, stalled]]) {
      const took = seen[round - 1].closed - seen[round - 1].start;
      // Not before the 5 s speed window; the upper figure is a hang bound.
      assert.ok(took >= 4500 && took < 75000, `download ended ${took} ms after it started`);
      const key = `${d.pub}_${d.issue}_EPUB`;
      const item = state.items.find((i) => `${i.pub}_${i.issue}_${i.format}` === key);
      assert.equal(item?.status, "error", JSON.stringify(item));
      // The screen follows that state through an event: its row, status and
      // text read at once, once they show it.
      const row = () =>
        app.exec(
          "const el = document.querySelector(`[data-item='${arguments[0]}']`); return el && { status: el.dataset.status, detail: el.querySelector('[data-testid=item-detail]')?.textContent };",
          [key],
        );
      const shown = await app.waitFor(async () => {
        const r = await row();
        return r?.status === "error" && new RegExp(` · ${tooSlow}$`).test(r.detail ?? "") && r;
      }).catch(async (e) => assert.fail(`${key}: ${e.message}; shown ${JSON.stringify(await row())}`));
      assert.match(shown.detail, new RegExp(` · ${tooSlow}$`));
    }
    assert.match(state.log[0].text, /^Vérification terminée : \d+ erreurs?$/);
    assert.equal(state.log[0].level, "error");
  }
});
