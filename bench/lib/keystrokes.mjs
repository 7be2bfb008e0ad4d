// Sends keys one at a time to an element whose page records one latency per
// painted keystroke in window.__latencies, and waits for each record.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export async function typeTimed(app, element, keys) {
  let sent = 0;
  for (const key of keys) {
    await app.wd("POST", app.s(`/element/${element[ELEMENT]}/value`), { text: key });
    sent++;
    // Waited for inside the page: polling through the driver ran a script in
    // the page every 5 ms, on the thread being timed.
    await app.execAsync(
      `const [n, done] = arguments;
       const t0 = performance.now();
       const check = () => (window.__latencies.length >= n || performance.now() - t0 > 5000 ? done(null) : setTimeout(check, 5));
       check();`,
      [sent],
    );
    if ((await app.exec("return window.__latencies.length")) < sent) throw new Error(`keystroke ${sent} never painted`);
  }
}
