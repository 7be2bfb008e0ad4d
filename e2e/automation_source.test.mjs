// A build without the publications' address (the default: the placeholder
// shipped in publisher.json; or the tests' door on a reserved .example host)
// is a state: the real program sends no request, counts no error, promises
// no check on any screen and says what it does instead. Every proxy variable points at a loopback listener that
// counts connections, so any request the program made would reach it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { App } from "./lib/app.mjs";
import { autoState, automationDataDir, startOnScreen } from "./lib/automation.mjs";
import { goTo, text } from "./lib/ui_home.mjs";
import { openPlanning, mondayOf } from "./lib/ui_planning.mjs";

const publisher = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../publisher.json"), "utf8"));
const notice =
  "Cette version de TVL a été construite sans l’adresse des publications : aucune vérification automatique n’a lieu. « Importer un EPUB » fonctionne normalement.";
// What such a build must never say: a check time, an interval, the
// placeholder site, a file its user does not have.
const promises = new RegExp(`\\bprochaine\\b|toutes les \\d|Vérifie |Dernière vérification|récupère|publisher\\.json|${publisher.siteName.replace(/\./g, "\\.")}`, "i");

const apps = [];
// The listeners of a failed case, closed at the end (an open one keeps node running).
const listeners = [];
after(async () => {
  for (const app of apps) await app.stop();
  for (const l of listeners) await l.close();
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
  const l = { seen, url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
  listeners.push(l);
  return l;
}

// The visible text of the page's main part and of the sidebar.
const shown = (app) => app.exec("return [document.querySelector('main').innerText, document.querySelector('aside, nav').innerText]");

// The visible texts of the main part and the sidebar that say "automatiquement",
// but for the automatic assignment (the scheduler, not the publications) and
// the label of a switch that cannot be used.
const automatic = (app) =>
  app.exec(`return [...document.querySelectorAll("main *, aside *")]
    .filter((el) => el.checkVisibility() && [...el.childNodes].some((n) => n.nodeType === 3 && /automatiquement/i.test(n.nodeValue)))
    .filter((el) => !el.closest("button[data-auto]") && !el.parentElement.querySelector("[role=switch]:disabled"))
    .map((el) => el.textContent.trim())`);
const waitingWeek = "À importer avec « Importer un EPUB »";

for (const [label, door] of [
  // Without a door the automation mode keeps the build's own address: what
  // its users see.
  ["the default build, no door", undefined],
  ["the default build's address given at the door", publisher.mediaLinksUrl],
  ["the door on an .example host", "http://media.example"],
]) {
  test(`${label}: no request leaves, no error is counted, no check is promised`, async () => {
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
    await app.waitFor(async () => (await text(app, "[data-testid=status-auto]")) === "Pas de vérification automatique");
    assert.equal(await app.exec("return document.querySelector('[data-testid=status-auto]').dataset.dot"), "faint");

    // Home says what the build does, with the automation switched on; its
    // weeks wait for no workbook but name the way to import one.
    await goTo(app, "Aujourd’hui");
    assert.equal(await app.waitFor(() => text(app, "[data-testid=automation-line]")), notice);
    for (const part of await shown(app)) assert.doesNotMatch(part, promises, "Aujourd’hui");
    assert.deepEqual(
      await app.exec("return [...document.querySelectorAll('[data-testid=coming-weeks] [data-week]')].map((e) => e.children[1].textContent)"),
      Array(6).fill(waitingWeek),
    );
    assert.deepEqual(await automatic(app), [], "Aujourd’hui");

    // The board: neither the workbook nor the study is promised.
    await openPlanning(app, mondayOf());
    await app.waitFor(() => app.exec("return !!document.querySelector('[data-card=weekend]') && !!document.querySelector('[data-card=midweek]')"));
    assert.match(await text(app, "[data-card=midweek]"), /Importez-le avec « Importer un EPUB » dans Publications\./);
    assert.match(await text(app, "[data-card=weekend]"), /À importer avec « Importer un EPUB » dans Publications/);
    assert.deepEqual(await automatic(app), [], "Planning");
    for (const part of await shown(app)) assert.doesNotMatch(part, promises, "Planning");

    // Publications: said once, never in red; no time, no interval, no site,
    // no check to ask for; the command does nothing either.
    await goTo(app, "Publications");
    await app.waitFor(() => text(app, "[data-testid=items-empty]"));
    assert.equal(await app.exec("return [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Vérifier maintenant').disabled"), true);
    assert.equal(await app.exec("return [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Importer un EPUB').disabled"), false);
    assert.deepEqual(await app.invoke("auto_run", {}), { ok: true, value: null });
    const state = await autoState(app);
    assert.equal(state.sourceConfigured, false);
    assert.deepEqual([state.items, state.log, state.lastRun], [[], [], null]);
    const said = await app.exec(
      "return [...document.querySelectorAll('main *')].filter((el) => el.childElementCount === 0 && el.textContent.includes('sans l’adresse des publications')).map((el) => [el.textContent, el.closest('.text-danger, [role=alert]') !== null])",
    );
    assert.deepEqual(said, [[notice, false]]);
    assert.equal(await text(app, "[data-testid=items-empty]"), notice);
    assert.equal(await app.exec("return document.querySelector('[role=switch][aria-label=Automatisation]').getAttribute('aria-checked')"), "false");
    // What only a check uses cannot be set: the import switch, the months, the formats.
    assert.deepEqual(
      await app.exec(`const s = document.querySelector('[role=switch][aria-label="Import automatique"]');
        return [s.disabled, s.getAttribute('aria-checked'), document.querySelector('[data-testid=months-ahead]').disabled,
          ...[...document.querySelectorAll('[data-format]')].map((b) => b.dataset.format + " " + b.disabled)]`),
      [true, "false", true, "EPUB true", "PDF true", "JWPUB true"],
    );
    assert.deepEqual(await automatic(app), [], "Publications");
    for (const part of await shown(app)) assert.doesNotMatch(part, promises, "Publications");
    assert.doesNotMatch(await app.exec("return document.body.textContent"), /erreur/);

    // Réglages promises nothing either.
    await goTo(app, "Réglages");
    await app.waitFor(() => app.exec("return document.querySelector('[data-testid=congregation-name]') !== null"));
    for (const part of await shown(app)) assert.doesNotMatch(part, promises, "Réglages");

    assert.deepEqual(proxy.seen, [], reached());
    await app.stop();
    apps.pop();
    listeners.splice(listeners.indexOf(proxy), 1);
    await proxy.close();
  });
}
