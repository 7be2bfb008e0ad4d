// A media-links address that leads nowhere yet (the placeholder shipped in
// publisher.json, or the tests' door on a reserved .example host) is a state:
// the real program sends no request and counts no error, and says where the
// address is set. Every proxy variable points at a loopback listener that
// counts connections, so any request the program made would reach it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { App } from "./lib/app.mjs";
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
    const dataDir = mkdtempSync(join(tmpdir(), "quorvel-e2e-source-"));
    writeFileSync(
      join(dataDir, "device.json"),
      JSON.stringify({
        deviceId: "0123456789ab",
        deviceName: "Test",
        userName: "",
        automation: { enabled: true, formats: ["EPUB", "PDF"], libraryDir: join(dataDir, "library"), monthsAhead: 2, autoImport: true, intervalHours: 6 },
      }),
    );
    const app = new App({ dataDir, env: { ...proxies, no_proxy: "127.0.0.1,localhost", NO_PROXY: "127.0.0.1,localhost", QUORVEL_MEDIA_LINKS_URL: door } });
    apps.push(app);
    const startedAt = Date.now();
    await app.start();
    await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
    const autoState = async () => (await app.invoke("auto_state", {})).value;

    // The timed check 8 s after start has come and gone: the loop waits for the next one.
    await app.waitFor(async () => (await autoState()).nextRun > startedAt + 3_600_000, { timeout: 30000 });
    const reached = () => `requests reached the proxy: ${proxy.seen.map((r) => r.split("\r\n")[0]).join(" | ")}`;
    assert.deepEqual(proxy.seen, [], reached());
    await app.waitFor(async () => (await text(app, "[data-testid=status-auto]")) === notice);
    assert.equal(await app.exec("return document.querySelector('[data-testid=status-auto]').dataset.dot"), "faint");

    // And a check asked for by hand, from the button and through the command.
    await goTo(app, "Publications");
    await clickText(app, "button", "Vérifier maintenant");
    assert.deepEqual(await app.invoke("auto_run", {}), { ok: true, value: null });
    const state = await autoState();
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
