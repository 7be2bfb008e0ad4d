// A media-links address that leads nowhere yet (the placeholder shipped in
// publisher.json, or the tests' door on a reserved .example host) is a state:
// the real program sends no request and counts no error, and says where the
// address is set. Every proxy variable points at a loopback listener that
// counts connections, so any request the program made would reach it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { App } from "./lib/app.mjs";
import { autoState, automationDataDir, startOnScreen } from "./lib/automation.mjs";
import { clickText, goTo, text } from "./lib/ui_home.mjs";

const notice = "Source des publications non configurée : indiquez son adresse dans publisher.json";
const publisher = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../publisher.json"), "utf8"));

const apps = [];
after(async () => {
  for (const app of apps) await app.stop();
});

async function listener() {
  const seen = [];
  const server = createServer((socket) => {
    seen.push("");
    socket.on("data", (d) => (seen[seen.length - 1] += d.toString("latin1")));
    socket.on("error", () => {});
    setTimeout(() => socket.destroy(), 200);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { seen, url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

for (const [label, door] of [
  ["the placeholder of publisher.json", publisher.mediaLinksUrl],
  ["the door on an .example host", "http://media.example"],
]) {
  test(`${label}: no request leaves, no error is counted, publisher.json is named once`, async () => {
    const proxy = await listener();
    const proxies = Object.fromEntries(["http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"].map((v) => [v, proxy.url]));
    const dataDir = automationDataDir("quorvel-e2e-source-", { formats: ["EPUB", "PDF"] });
    const app = new App({ dataDir, env: { ...proxies, no_proxy: "127.0.0.1,localhost", NO_PROXY: "127.0.0.1,localhost", QUORVEL_MEDIA_LINKS_URL: door } });
    apps.push(app);
    const startedAt = Date.now();
    await startOnScreen(app);

    // The timed check 8 s after start has come and gone: the loop waits for the next one.
    await app.waitFor(async () => (await autoState(app)).nextRun > startedAt + 3_600_000, { timeout: 30000 });
    const reached = () => `requests reached the proxy: ${proxy.seen.map((r) => r.split("\r\n")[0]).join(" | ")}`;
    assert.deepEqual(proxy.seen, [], reached());
    await app.waitFor(async () => (await text(app, "[data-testid=status-auto]")) === notice);
    assert.equal(await app.exec("return document.querySelector('[data-testid=status-auto]').dataset.dot"), "faint");

    // And a check asked for by hand, from the button and through the command.
    await goTo(app, "Publications");
    await clickText(app, "button", "Vérifier maintenant");
    assert.deepEqual(await app.invoke("auto_run", {}), { ok: true, value: null });
    const state = await autoState(app);
    assert.equal(state.sourceConfigured, false);
    assert.deepEqual([state.items, state.log, state.lastRun], [[], [], null]);

    // Said once on the screen (beside the sidebar's line), never in red.
    const said = await app.exec(
      "return [...document.querySelectorAll('main *')].filter((el) => el.childElementCount === 0 && el.textContent.includes('publisher.json')).map((el) => [el.textContent, el.closest('.text-danger, [role=alert]') !== null])",
    );
    assert.deepEqual(said, [[notice, false]]);
    assert.equal(await text(app, "[data-testid=items-empty]"), notice);
    assert.doesNotMatch(await app.exec("return document.body.textContent"), /erreur/);

    assert.deepEqual(proxy.seen, [], reached());
    await app.stop();
    apps.pop();
    await proxy.close();
  });
}
