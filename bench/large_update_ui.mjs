// A 12 MB update from another computer's copy, pulled by the real program,
// and a local edit made while it is forwarded to the page. Measures the peak
// resident growth of the program (and of its web process) and the delay from
// the edit's acceptance to the moment congregation.ydoc holds it.
import { rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { resetPeak, statusField, webProcess } from "./lib/memory.mjs";
import { App, sleep } from "../e2e/lib/app.mjs";
import { loadDoc, mapJson } from "../e2e/lib/ydoc.mjs";
import { seedSpace } from "../e2e/lib/shared_space.mjs";
import { personUpdate, pulledAfter, writeLargeCopy } from "../e2e/lib/large_copy.mjs";
import { openPeople } from "../e2e/lib/ui_people.mjs";

const runs = Number(process.env.RUNS ?? 3);


async function once() {
  const seed = seedSpace();
  const app = new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1" } });
  const file = join(seed.dataDir, "congregation.ydoc");
  try {
    await app.start();
    await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
    await app.waitFor(async () => {
      const s = (await app.invoke("sync_status", {})).value;
      return s.lastPull !== null && s.runningSince === null;
    });
    const count = 3000;
    const pid = app.pid();
    const web = webProcess(pid);
    const base = resetPeak(pid);
    const webBase = web ? resetPeak(web) : 0;

    // The folder watcher's pull applies it; the edit follows at once, while
    // the update is forwarded to the page.
    const t0 = Date.now();
    const size = writeLargeCopy(seed, { count, bytesEach: 4096 });
    await pulledAfter(app, t0);
    const sent = Date.now();
    const edit = await app.invokeBytes("doc_update", personUpdate("localedit000001"));
    if (!edit.ok) throw new Error(JSON.stringify(edit));
    const accepted = Date.now();

    // The first version of the file that holds the edit: its change time is
    // when it took its place.
    let seen = null;
    let savedAt = null;
    // When the save that holds it began: its temporary file's birth.
    let began = null;
    while (savedAt === null) {
      if (Date.now() - accepted > 120000) throw new Error("the edit was never saved");
      try {
        const tmp = statSync(file + ".tmp");
        if (began === null && tmp.birthtimeMs >= accepted - 50) began = tmp.birthtimeMs || Date.now();
      } catch {}
      let st;
      try {
        st = statSync(file);
      } catch {
        await sleep(5);
        continue;
      }
      if (seen !== `${st.ino}/${st.ctimeMs}`) {
        seen = `${st.ino}/${st.ctimeMs}`;
        try {
          if (mapJson(loadDoc(file), "people").localedit000001) savedAt = st.ctimeMs;
        } catch {}
      }
      await sleep(5);
    }
    await openPeople(app);
    await app.waitFor(
      () => app.exec(`return document.body.innerText.includes(arguments[0])`, [`${count} personnes actives`]),
      { timeout: 300000, interval: 200 },
    );
    const onPage = Date.now();
    await sleep(1000);
    return {
      size,
      pullMs: sent - t0,
      saveAfterAccepted: savedAt - accepted,
      saveAfterSent: savedAt - sent,
      saveBegan: began === null ? NaN : began - accepted,
      onPageMs: onPage - sent,
      growth: statusField(pid, "VmHWM") - base,
      webGrowth: web ? statusField(web, "VmHWM") - webBase : NaN,
    };
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const f = (xs, digits = 0) => xs.map((x) => x.toFixed(digits)).join(", ");
console.log(`large_update_ui: a ${(results[0].size / 1e6).toFixed(1)} MB update from another computer, ${runs} runs`);
console.log(`  program's peak resident growth: ${f(results.map((r) => r.growth))} MiB (target < 150 MiB)`);
console.log(`  web process's peak resident growth: ${f(results.map((r) => r.webGrowth))} MiB`);
console.log(`  local edit saved after its acceptance: ${f(results.map((r) => r.saveAfterAccepted))} ms (target < 700 ms: the save delay + 100 ms)`);
console.log(`    after it was sent: ${f(results.map((r) => r.saveAfterSent))} ms`);
console.log(`    the save that holds it began after its acceptance: ${f(results.map((r) => r.saveBegan))} ms (the rest is writing the file)`);
console.log(`  copy written to its pull's end: ${f(results.map((r) => r.pullMs))} ms; people on the page after the edit was sent: ${f(results.map((r) => r.onPageMs))} ms`);
