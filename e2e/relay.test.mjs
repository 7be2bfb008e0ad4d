// The phone relay in the real program against a fake relay on 127.0.0.1: a
// fake phone in the test holds only the link and the shared salt.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import jsQR from "jsqr";
import { PNG } from "pngjs";
import { openSharingDialog, setPasswords } from "./lib/ui_sharing.mjs";
import { App, artifacts } from "./lib/app.mjs";
import { Y, mapJson, writeDoc } from "./lib/ydoc.mjs";
import { addWeeks, clickText, goTo, text, thisMonday, typeOver } from "./lib/ui_home.mjs";
import { readCopy, spaceKey } from "./lib/sharing_checker.mjs";
import { click, clickButton, find, savedMap } from "./lib/ui_people.mjs";
import { phoneKeys, phoneOpen, phoneSeal, startFakeRelay } from "./lib/fake_relay.mjs";

const inDialog = "[role=dialog] button";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

function person(id, firstName, extra = {}) {
  return { id, firstName, lastName: "Lemoine", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1, ...extra };
}

const next = addWeeks(thisMonday(), 1);
const people = {
  anne: person("anne", "Anne", { gender: "F" }),
  bruno: person("bruno", "Bruno", { language: "en" }),
  carl: person("carl", "Carl", { language: "de" }),
};
// One part each in next week; the labels the phones must read.
const parts = { anne: ["mw.chairman", "Demain : Président"], bruno: ["we.chairman", "Tomorrow: Chairman"], carl: ["du.mic1", "Morgen: Mikrofon 1"] };

function seeded() {
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-relay-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    for (const p of Object.values(people)) d.getMap("people").set(p.id, p);
    d.getMap("programs").set(next, { weekOf: next, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [], parts: [] } });
    for (const [id, [slot]] of Object.entries(parts)) d.getMap("assignments").set(`${next}|${slot}`, { personId: id, at: 1, by: "" });
  });
  return dataDir;
}

async function started(app) {
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
  return app;
}

const summary = (app) => app.exec("const e = document.querySelector('[data-testid=relay-summary]'); return e ? e.textContent : null");

// Réglages: the relay's address given and activated, its first exchange over.
async function activateRelay(app, relay) {
  await clickButton(app, "Réglages");
  await typeOver(app, "[data-testid=relay-address]", relay.url);
  await clickButton(app, "Activer");
  await app.waitFor(async () => ((await summary(app)) ?? "").includes("dernier échange"));
}

async function openContact(app, id) {
  await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog]').length === 0"));
  await clickButton(app, "Personnes");
  await click(app, `[data-person-id="${id}"]`);
  await click(app, "[role=dialog] [role=tab]", "Contact");
  await app.waitFor(() => app.exec("const t = document.querySelector('[role=dialog] [role=tab][aria-selected=true]'); return t && t.textContent === 'Contact'"));
}

// The phone's side of one invitation.
function phone(relay, link) {
  const [base, fragment] = link.split("/#");
  const q = new URLSearchParams(fragment);
  const space = q.get("s");
  const id = q.get("p");
  const keys = phoneKeys(q.get("k"));
  const call = (method, path, body) => relay.core.handle({ method, path: `/v1/${space}/people/${id}${path}`, token: keys.token, body });
  return {
    base,
    id,
    space,
    feed() {
      const a = call("GET", "");
      return a.status === 200 ? phoneOpen(keys.key, a.json.box, `${space}/${id}/box`) : null;
    },
    notices() {
      const a = call("GET", "/notify");
      return a.json.items.map((item) => ({ ...item, msg: phoneOpen(keys.key, item.msg, `${space}/${id}/push`) }));
    },
    post(message, { label = `${space}/${id}/inbox`, itemId } = {}) {
      const msg = phoneSeal(keys.key, message, label);
      assert.equal(call("POST", "/inbox", { msg, id: itemId }).status, 200);
      return msg;
    },
  };
}

// Anne invited from her editor, the editor closed, and her phone reading its feed.
async function inviteAnne(app, relay) {
  await openContact(app, "anne");
  await clickButton(app, "Créer le lien d’invitation");
  const { space } = await savedMap(app, "relay", (m) => !!m.space);
  const { anne: invite } = await savedMap(app, "invites", (m) => !!m.anne);
  const anne = phone(relay, `${relay.url}/#s=${space}&p=anne&k=${invite.secret}`);
  await click(app, inDialog, "Annuler");
  await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog]').length === 0"));
  await app.waitFor(() => anne.feed());
  return { space, invite, anne };
}

async function qrText(app) {
  const img = await find(app, "[data-testid=invite-qr]");
  await app.waitFor(() => app.exec("return arguments[0].complete && arguments[0].naturalWidth > 0", [img]));
  const rect = await app.exec(
    "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height, devicePixelRatio]",
    [img],
  );
  const shot = await app.wd("GET", app.s("/screenshot"));
  writeFileSync(join(artifacts, "relay-qr.png"), Buffer.from(shot, "base64"));
  const png = PNG.sync.read(Buffer.from(shot, "base64"));
  // The image's own pixels with a white margin, as a camera would see it on a page.
  const [left, top, width, height, ratio] = rect.map((v, i) => (i < 4 ? Math.round(v * rect[4]) : v));
  void ratio;
  const pad = 16;
  const w = width + 2 * pad;
  const h = height + 2 * pad;
  const data = new Uint8ClampedArray(w * h * 4).fill(255);
  for (let y = 0; y < height; y++) {
    const from = ((top + y) * png.width + left) * 4;
    data.set(png.data.subarray(from, from + width * 4), ((y + pad) * w + pad) * 4);
  }
  return jsQR(data, w, h)?.data;
}

test("phones of three people get their feed in their language; absences come back", async () => {
  const relay = await startFakeRelay();
  const app = await started(new App({ dataDir: seeded() }));
  try {
    // Turn the relay on.
    await clickButton(app, "Réglages");
    await typeOver(app, "[data-testid=relay-address]", `  ${relay.url}/ `);
    await clickButton(app, "Activer");
    const host = relay.url.replace("http://", "");
    assert.match(await app.waitFor(async () => ((await summary(app))?.includes("dernier échange") ? summary(app) : null)), new RegExp(`^Relié à ${host} · 0 lien · dernier échange`));
    const register = relay.core.requests[0];
    assert.equal(register.method, "POST");
    assert.match(register.path, /^\/v1\/[A-Za-z0-9_-]{16}\/register$/);
    assert.match(register.body.adminHash, /^[0-9a-f]{64}$/);
    const relayMap = await savedMap(app, "relay", (m) => m.url === relay.url);
    assert.equal(relayMap.space, register.path.split("/")[2]);

    // Invite three people from their editors; the QR code carries the link.
    const phones = {};
    for (const id of ["anne", "bruno", "carl"]) {
      await openContact(app, id);
      await clickButton(app, "Créer le lien d’invitation");
      const invites = await savedMap(app, "invites", (m) => !!m[id]);
      const link = `${relay.url}/#s=${relayMap.space}&p=${id}&k=${invites[id].secret}`;
      // The picture may be painted a moment after it loads.
      assert.equal(await app.waitFor(() => qrText(app), { timeout: 90000, interval: 300 }), link);
      assert.equal(
        await app.exec("return document.querySelector('[data-testid=invite-qr]').alt"),
        `QR code de ${people[id].firstName}`,
      );
      phones[id] = phone(relay, link);
      await click(app, inDialog, "Annuler");
      await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog]').length === 0"));
    }
    // Each phone opens its own feed and notices, in its own language.
    for (const [id, lang] of [["anne", "fr"], ["bruno", "en"], ["carl", "de"]]) {
      const feed = await app.waitFor(() => phones[id].feed());
      assert.equal(feed.lang, lang);
      assert.equal(feed.person.id, id);
      assert.deepEqual(feed.parts.map((p) => p.slot), [parts[id][0]]);
      const notices = await app.waitFor(() => {
        const list = phones[id].notices();
        return list.length ? list : null;
      });
      assert.ok(notices.some((n) => n.msg.title === parts[id][1]), JSON.stringify(notices));
    }

    // Anne declares an absence; after "Synchroniser" it is recorded and applied.
    await clickButton(app, "Réglages");
    phones.anne.post({ kind: "away", id: "away-anne-1", from: addWeeks(next, 2), to: addWeeks(next, 3), for: ["anne"], note: "congés", sentAt: Date.now(), status: "declined", decidedAt: 5 });
    await clickButton(app, "Synchroniser");
    const requests = await savedMap(app, "requests", (m) => !!m["away-anne-1"]);
    assert.equal(requests["away-anne-1"].status, "applied");
    assert.equal(requests["away-anne-1"].sender, "anne");
    assert.equal(requests["away-anne-1"].decidedAt, undefined);
    const anne = (await savedMap(app, "people", (m) => m.anne.away?.length === 1)).anne;
    assert.deepEqual(anne.away, [{ from: addWeeks(next, 2), to: addWeeks(next, 3), note: "congés (app)" }]);

    // A tampered box, one sealed for another label or person, and a replay: acknowledged, nothing recorded.
    const sealed = phones.bruno.post({ kind: "away", id: "away-bruno-x", from: next, to: next, for: ["bruno"], sentAt: 1 }, { label: `${phones.bruno.space}/bruno/box` });
    phones.bruno.post({ kind: "away", id: "away-bruno-y", from: next, to: next, for: ["bruno"], sentAt: 1 }, { label: `${phones.bruno.space}/carl/inbox` });
    relay.core.space(phones.bruno.space).inbox.push({ id: "t1", person: "bruno", msg: { ...sealed, ct: "A" + sealed.ct.slice(1) } });
    phones.anne.post({ kind: "away", id: "away-anne-1", from: next, to: next, for: ["anne"], sentAt: 2 });
    const acks = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    await app.waitFor(() => relay.core.space(phones.bruno.space).inbox.length === 0 && relay.core.requests.length > acks + 4);
    await app.waitFor(async () => !(await summary(app)).startsWith("Synchronisation"));
    assert.deepEqual(Object.keys(await savedMap(app, "requests", () => true)), ["away-anne-1"]);

    // With approval on, Bruno's request waits on the home screen.
    await click(app, "[data-testid=phone-app-card] label", null);
    await savedMap(app, "settings", (m) => m.awayApproval === true);
    phones.bruno.post({ kind: "away", id: "away-bruno-1", from: next, to: addWeeks(next, 1), for: ["bruno"], sentAt: Date.now() });
    await clickButton(app, "Synchroniser");
    await savedMap(app, "requests", (m) => m["away-bruno-1"]?.status === "pending");
    await clickButton(app, "Aujourd’hui");
    await app.waitFor(() => app.exec("return [...document.querySelectorAll('[data-testid=away-request]')].some((e) => e.textContent.includes('À valider'))"));
    assert.match(await app.exec("return document.querySelector('[data-testid=away-request]').textContent"), /^Bruno Lemoine/);
    await clickButton(app, "Noter l’absence");
    const bruno = (await savedMap(app, "people", (m) => m.bruno.away?.length === 1)).bruno;
    assert.deepEqual(bruno.away, [{ from: next, to: addWeeks(next, 1), note: "déclarée dans l’app" }]);
    // The decision's notice, in English, is published by the run it starts.
    const decided = await app.waitFor(() => phones.bruno.notices().find((n) => n.msg.tag === "req-away-bruno-1"));
    assert.equal(decided.msg.title, "Absence noted");

    // Carl made inactive: withdrawn from the relay, the invitation gone.
    await clickButton(app, "Personnes");
    await click(app, '[data-person-id="carl"]');
    await click(app, "[role=dialog] [role=switch][aria-label=Actif]");
    await click(app, inDialog, "Enregistrer");
    await clickButton(app, "Réglages");
    await clickButton(app, "Synchroniser");
    await savedMap(app, "invites", (m) => !m.carl && !!m.anne);
    await app.waitFor(() => phones.carl.feed() === null);
    assert.ok(relay.core.requests.some((r) => r.method === "DELETE" && r.path.endsWith("/people/carl")));
    assert.match(await summary(app), / · 2 liens · /);
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("a refused withdrawal keeps the invitation and shows the error; a failed registration stores no address", async () => {
  const relay = await startFakeRelay();
  const app = await started(new App({ dataDir: seeded() }));
  try {
    await clickButton(app, "Réglages");
    relay.core.script.push((call) => (call.path.endsWith("/register") ? { status: 403, json: { error: "Espace déjà enregistré" } } : undefined));
    await typeOver(app, "[data-testid=relay-address]", relay.url);
    await clickButton(app, "Activer");
    assert.equal(await app.waitFor(() => app.exec("const e = document.querySelector('[data-testid=relay-enable-error]'); return e && e.textContent")), "Espace déjà enregistré");
    // The address may reach the disk before the refusal removes it: wait for
    // the refusal's save (a kept address times out here).
    const stored = await savedMap(app, "relay", (m) => !!m.space && !("url" in m));
    assert.equal(stored.url, undefined);
    await clickButton(app, "Activer");
    await app.waitFor(async () => ((await summary(app)) ?? "").includes("dernier échange"));

    await openContact(app, "anne");
    await clickButton(app, "Créer le lien d’invitation");
    await savedMap(app, "invites", (m) => !!m.anne);
    await click(app, "[role=dialog] [role=tab]", "Profil");
    await click(app, "[role=dialog] [role=switch][aria-label=Actif]");
    await click(app, inDialog, "Enregistrer");
    relay.core.script.push((call) => (call.method === "DELETE" && call.path.endsWith("/people/anne") ? { status: 500, json: { error: "Retrait refusé" }, keep: true } : undefined));
    await clickButton(app, "Réglages");
    await clickButton(app, "Synchroniser");
    const refused = "Publication pour Anne Lemoine refusée par le relais : Retrait refusé";
    assert.equal(await app.waitFor(async () => ((await summary(app)) === refused ? refused : null)), refused);
    assert.ok((await savedMap(app, "invites", () => true)).anne);

    // An HTML error page, then a redirect elsewhere (never followed): each stops the run with its text.
    relay.core.script.length = 0;
    relay.core.script.push((call) => (call.path.endsWith("/inbox") ? { status: 500, raw: "<html><body>Erreur</body></html>" } : undefined));
    await clickButton(app, "Synchroniser");
    assert.equal(await app.waitFor(async () => ((await summary(app)) === "Boîte de réception non relevée : Relais : erreur 500" ? "ok" : null)), "ok");
    const elsewhere = await startFakeRelay();
    try {
      relay.core.script.push((call) =>
        call.path.endsWith("/inbox") ? { status: 307, headers: { Location: `${elsewhere.url}${call.path}` } } : undefined,
      );
      await clickButton(app, "Synchroniser");
      assert.match(await app.waitFor(async () => ((await summary(app)).includes("liste") ? summary(app) : null)), /n’est pas une liste/);
      assert.deepEqual(elsewhere.core.requests, []);
    } finally {
      await elsewhere.close();
    }
    await clickButton(app, "Synchroniser");
    await app.waitFor(async () => ((await summary(app)) ?? "").includes("dernier échange"));
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("an address with a password is refused at Activer; hostile inbox ids are each acknowledged once under their own id", async () => {
  const relay = await startFakeRelay();
  const app = await started(new App({ dataDir: seeded() }));
  try {
    await clickButton(app, "Réglages");
    await typeOver(app, "[data-testid=relay-address]", "https://alice:s3cret@relay.example");
    await clickButton(app, "Activer");
    assert.equal(
      await app.waitFor(() => app.exec("const e = document.querySelector('[data-testid=relay-enable-error]'); return e && e.textContent")),
      "L’adresse du relais ne doit pas contenir d’identifiant ni de mot de passe",
    );
    assert.deepEqual(relay.core.requests, []);
    assert.equal(await app.exec("return document.querySelector('[data-testid=relay-summary]')"), null);
    assert.equal(await app.exec("return document.body.innerText.includes('s3cret')"), false);

    await typeOver(app, "[data-testid=relay-address]", relay.url);
    await clickButton(app, "Activer");
    await app.waitFor(async () => ((await summary(app)) ?? "").includes("dernier échange"));
    assert.equal((await savedMap(app, "relay", (m) => !!m.url)).url, relay.url);
    const { space, anne } = await inviteAnne(app, relay);

    // Ids the relay might hand out; each must come back as itself.
    const hostile = ["..", "/", "a/../../b", " ", "\r\n", "x\r\nX-Injected: 1", "#", "a#b", "?", "a?b=1", "%", "%2F", "a\0b", "é", "日本😀"];
    hostile.forEach((itemId, i) => anne.post({ kind: "away", id: `hostile-${i}`, from: next, to: next, for: ["anne"], sentAt: i }, { itemId }));
    assert.equal(relay.core.space(space).inbox.length, hostile.length);
    await clickButton(app, "Réglages");
    const before = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    await app.waitFor(async () => relay.core.requests.length > before && ((await summary(app)) ?? "").includes("dernier échange"));
    const calls = relay.core.requests.slice(before);
    const acks = calls.filter((r) => r.method === "DELETE");
    for (const r of acks) assert.match(r.path, new RegExp(`^/v1/${space}/inbox/(?:[A-Za-z0-9_~-]|%[0-9A-F]{2})+$`));
    // Each once, under its own id (a few at a time, in any order).
    assert.deepEqual(acks.map((r) => decodeURIComponent(r.path.split("/").pop())).sort(), [...hostile].sort());
    assert.deepEqual(relay.core.space(space).inbox, []);
    // Every message was recorded, and the same run went on to publish.
    const requests = await savedMap(app, "requests", (m) => Object.keys(m).length === hostile.length);
    assert.deepEqual(Object.keys(requests).sort(), hostile.map((_, i) => `hostile-${i}`).sort());
    assert.ok(calls.some((r) => r.method === "PUT" && r.path === `/v1/${space}/people/anne`));

    // The next run has nothing left to acknowledge and publishes.
    const again = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    await app.waitFor(async () => relay.core.requests.length > again + 2 && ((await summary(app)) ?? "").includes("dernier échange"));
    const later = relay.core.requests.slice(again);
    assert.ok(!later.some((r) => r.method === "DELETE"));
    assert.ok(later.some((r) => r.method === "PUT" && r.path === `/v1/${space}/people/anne`));
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("odd inbox items beside a valid one: the valid one is recorded and published, those without a usable id or that do not open are counted", async () => {
  const relay = await startFakeRelay();
  const app = await started(new App({ dataDir: seeded() }));
  try {
    await activateRelay(app, relay);
    const { space, invite, anne } = await inviteAnne(app, relay);

    // A relay stores the phones' messages as given: its answer carries lone
    // surrogate escapes and an empty id beside a valid item.
    const away = (id) => ({ kind: "away", id, from: next, to: next, for: ["anne"], sentAt: 1 });
    const box = (id) => phoneSeal(phoneKeys(invite.secret).key, away(id), `${space}/anne/inbox`);
    const inbox = relay.core.space(space).inbox;
    inbox.push({ id: "\ud800", person: "anne", msg: box("odd-id") });
    inbox.push({ id: "odd-msg", person: "anne", msg: { v: 1, iv: "\ud800", ct: "x\udc00" } });
    inbox.push({ id: "odd-person", person: "\udc00", msg: box("odd-person") });
    inbox.push({ id: "", person: "anne", msg: box("empty-id") });
    anne.post(away("valid-1"), { itemId: "item-ok" });
    assert.match(JSON.stringify(inbox), /\\ud800.*\\udc00/);

    await clickButton(app, "Réglages");
    const before = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    await app.waitFor(async () => relay.core.requests.length > before && (await summary(app)) !== "Synchronisation…");
    const host = relay.url.replace("http://", "");
    assert.match(await summary(app), new RegExp(`^Relié à ${host} · 1 lien · dernier échange .+ · 3 messages illisibles ignorés$`));
    const calls = relay.core.requests.slice(before);
    // Every item with a usable id was acknowledged, a few at a time; the
    // empty one and the one whose id would come back as another never.
    const acks = calls.filter((r) => r.method === "DELETE").map((r) => r.path.slice(`/v1/${space}/inbox/`.length));
    assert.deepEqual(acks.sort(), ["item-ok", "odd-msg", "odd-person"]);
    const requests = await savedMap(app, "requests", (m) => !!m["valid-1"]);
    assert.equal(requests["valid-1"].status, "applied");
    assert.equal(requests["odd-id"], undefined);
    assert.equal(requests["odd-person"], undefined);
    assert.equal(requests["empty-id"], undefined);
    // The same run published: the phone reads the request in its feed.
    assert.ok(calls.some((r) => r.method === "PUT" && r.path === `/v1/${space}/people/anne`));
    assert.ok(anne.feed().requests.some((r) => r.id === "valid-1"));
    // Left at the relay: the items without a usable id.
    assert.deepEqual(relay.core.space(space).inbox.map((item) => item.id), ["\ud800", ""]);
  } finally {
    await app.stop();
    await relay.close();
  }
});

test("one phone's inbox items cannot stop the others: nested 600 levels, 17 MB, a lone-surrogate id, each beside a valid request", { timeout: 300000 }, async () => {
  const relay = await startFakeRelay();
  const app = await started(new App({ dataDir: seeded() }));
  try {
    await activateRelay(app, relay);
    const { space, anne } = await inviteAnne(app, relay);
    await clickButton(app, "Réglages");
    const inbox = () => relay.core.space(space).inbox;
    const away = (id) => ({ kind: "away", id, from: next, to: next, for: ["anne"], sentAt: 1 });
    let nested = [];
    for (let i = 1; i < 600; i++) nested = [nested];
    const cases = [
      ["an item nested 600 levels", () => inbox().push({ id: "deep", person: "anne", msg: { v: 1, iv: nested, ct: "x" } })],
      [
        "an inbox of 17 MB",
        () => {
          for (let i = 0; i < 170; i++) inbox().push({ id: `big-${i}`, person: "anne", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct: "x".repeat(100_000) } });
        },
      ],
      ["a lone-surrogate id", () => inbox().push({ id: "\ud800", person: "anne", msg: { v: 1, iv: "AAAAAAAAAAAAAAAA", ct: "x" } })],
    ];
    for (const [name, fill] of cases) {
      fill();
      anne.post(away(`valid-${name}`), { itemId: `item-${name}` });
      let recorded = 0;
      for (let run = 1; run <= 3 && !recorded; run++) {
        // "Synchroniser" publishes every feed, whatever changed.
        const before = relay.core.requests.length;
        await clickButton(app, "Synchroniser");
        const done = () => relay.core.requests.slice(before).some((r) => r.method === "PUT" && r.path === `/v1/${space}/people/anne/notify`);
        await app.waitFor(async () => done() && !((await summary(app)) ?? "").startsWith("Synchronisation"), { timeout: 60000, interval: 200 });
        const calls = relay.core.requests.slice(before);
        assert.ok(calls.some((r) => r.method === "PUT" && r.path === `/v1/${space}/people/anne`), `${name}: run ${run} published`);
        assert.match(await summary(app), /^Relié à .* · dernier échange/, `${name}: run ${run}`);
        // Recorded before the run publishes: the phone reads it in its feed.
        if (anne.feed().requests.some((r) => r.id === `valid-${name}`)) recorded = run;
      }
      assert.ok(recorded >= 1, `${name}: the valid request recorded within three runs`);
      assert.equal((await savedMap(app, "requests", (m) => !!m[`valid-${name}`]))[`valid-${name}`].status, "applied");
      console.log(`${name}: the valid request recorded at run ${recorded}`);
    }
    // Everything with a usable id left the relay; the lone-surrogate id is counted.
    assert.deepEqual(inbox().map((item) => item.id), ["\ud800"]);
    assert.match(await summary(app), / · 1 message illisible ignoré$/);
    assert.ok(!relay.core.requests.some((r) => r.method === "DELETE" && r.path.endsWith("/inbox/%EF%BF%BD")));
  } finally {
    await app.stop();
    await relay.close();
  }
});

// Two computers of one shared folder. B reads an inbox item (its acknowledgement
// fails) and the user decides there; B is closed and A, which never saw B's
// copy, reads the same item and records it "pending"; then B comes back and the
// folder merges both. The decision must hold on both, whichever computer's
// client id is the larger.
test("a decision taken on one computer survives the merge with another computer's record of the same request", { timeout: 300000 }, async () => {
  const relay = await startFakeRelay();
  const root = mkdtempSync(join(tmpdir(), "quorvel-relay-race-"));
  const cloud = join(root, "cloud");
  mkdirSync(cloud);
  const answers = { a: join(root, "a.txt"), b: join(root, "b.txt") };
  const env = (who) => ({ QUORVEL_NO_KEYCHAIN: "1", QUORVEL_DIALOG_ANSWERS: answers[who] });
  let a = await started(new App({ dataDir: seeded(), env: env("a") }));
  let b = await started(new App({ env: env("b") }));
  const space = join(cloud, "TVL – Mon assemblée");
  const nativeMap = async (app, name) => {
    const doc = new Y.Doc();
    Y.applyUpdate(doc, new Uint8Array((await app.invoke("doc_state", {})).bytes));
    return mapJson(doc, name);
  };
  const pass = "Cerisiers-Bleu-42:Matin";
  try {
    writeFileSync(answers.a, cloud + "\n");
    await openSharingDialog(a, "Créer un espace partagé");
    await setPasswords(a, [pass, pass]);
    await clickText(a, "[role=dialog] button", "Choisir le dossier…");
    await a.waitFor(() => text(a, "main")?.then((t) => t?.includes("Espace « Mon assemblée »")), { timeout: 30000 });
    writeFileSync(answers.b, space + "\n");
    await openSharingDialog(b, "Rejoindre un espace");
    await setPasswords(b, [pass]);
    await clickText(b, "[role=dialog] button", "Choisir le dossier…");
    await b.waitFor(() => text(b, "main").then((t) => t.includes("Espace « Mon assemblée »")), { timeout: 30000 });

    // The relay on, approval on, Anne invited: all of it reaches B.
    await activateRelay(a, relay);
    await click(a, "[data-testid=phone-app-card] label", null);
    await openContact(a, "anne");
    await clickButton(a, "Créer le lien d’invitation");
    const { anne: invite } = await savedMap(a, "invites", (m) => !!m.anne);
    const { space: relaySpace } = await savedMap(a, "relay", (m) => !!m.space);
    const anne = phone(relay, `${relay.url}/#s=${relaySpace}&p=anne&k=${invite.secret}`);
    await b.waitFor(async () => (await nativeMap(b, "settings")).awayApproval === true && !!(await nativeMap(b, "invites")).anne, { timeout: 40000 });
    await a.stop();

    // B reads the item; its acknowledgements fail, so the item stays at the relay.
    relay.core.script.push((call) => (call.method === "DELETE" && call.path.includes("/inbox/") ? { status: 500, json: { error: "Accusé refusé" }, keep: true } : undefined));
    anne.post({ kind: "away", id: "race-1", from: next, to: addWeeks(next, 1), for: ["anne"], sentAt: Date.now() });
    await clickButton(b, "Réglages");
    await clickButton(b, "Synchroniser");
    await b.waitFor(async () => (await nativeMap(b, "requests"))["race-1"]?.status === "pending", { timeout: 30000 });
    await clickButton(b, "Aujourd’hui");
    await clickButton(b, "Noter l’absence");
    // B's copy with the decision reaches the folder; it is then held back.
    const key = spaceKey(space, pass);
    const deviceB = JSON.parse(readFileSync(join(b.dataDir, "device.json"), "utf8")).deviceId;
    const copyB = join(space, "devices", `${deviceB}.qvk`);
    const held = join(root, "held.qvk");
    await b.waitFor(
      () => {
        if (!existsSync(copyB)) return false;
        const doc = new Y.Doc();
        Y.applyUpdate(doc, new Uint8Array(Buffer.from(readCopy(key, copyB).update, "base64")));
        return mapJson(doc, "decisions")["race-1"]?.status === "applied";
      },
      { timeout: 30000, interval: 300 },
    );
    // B ends before its acknowledgements are let through: a run of B's still
    // under way (the one the decision started, or a periodic one) would
    // otherwise acknowledge the item, which B holds, before A reads it.
    await b.stop();
    renameSync(copyB, held);
    // The item is still at the relay, for A to read.
    assert.deepEqual(relay.core.space(relaySpace).inbox.map((item) => item.person), ["anne"]);

    // A starts without B's copy, reads the same item and acknowledges it.
    relay.core.script.length = 0;
    a = await started(new App({ dataDir: a.dataDir, env: env("a") }));
    await a.waitFor(async () => (await nativeMap(a, "requests"))["race-1"]?.status === "pending", { timeout: 30000 });
    await a.waitFor(() => relay.core.space(relaySpace).inbox.length === 0, { timeout: 30000 });

    // The folder merges both records; B comes back to it.
    renameSync(held, copyB);
    b = await started(new App({ dataDir: b.dataDir, env: env("b") }));
    for (const app of [a, b]) {
      await app.waitFor(
        async () => {
          const decisions = await nativeMap(app, "decisions");
          return decisions["race-1"]?.status === "applied" && (await nativeMap(app, "requests"))["race-1"] !== undefined;
        },
        { timeout: 40000, interval: 300 },
      );
      const people = await nativeMap(app, "people");
      assert.deepEqual(people.anne.away, [{ from: next, to: addWeeks(next, 1), note: "déclarée dans l’app" }]);
      // On the home screen the request reads as noted, with nothing left to decide.
      await clickButton(app, "Aujourd’hui");
      await app.waitFor(() => app.exec("const e = document.querySelector('[data-testid=away-request]'); return !!e && e.textContent.includes('Notée')"), { timeout: 30000 });
      assert.equal(await app.exec("return [...document.querySelectorAll('button')].some((e) => e.textContent === 'Noter l’absence')"), false);
    }
    const record = (await nativeMap(a, "requests"))["race-1"];
    // Which record the merge kept depends on the client ids; logged to tell the two orders apart.
    console.log(`race: the merged record is ${record.status}`);
  } finally {
    await a.stop();
    await b.stop();
    await relay.close();
  }
});

test("one person's refused, late or withdrawn feed never holds the four others: each is published at the same run, the card names the person", { timeout: 240000 }, async () => {
  const relay = await startFakeRelay();
  const space = "fivePeople000000";
  const adminToken = randomBytes(32).toString("base64url");
  relay.core.handle({ method: "POST", path: `/v1/${space}/register`, token: "", body: { adminHash: createHash("sha256").update(adminToken).digest("hex") } });
  const five = ["anne", "bruno", "carl", "dora", "emile"];
  const secrets = Object.fromEntries(five.map((id) => [id, randomBytes(32).toString("base64url")]));
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-relay-five-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    for (const id of five) d.getMap("people").set(id, person(id, id[0].toUpperCase() + id.slice(1)));
    d.getMap("relay").set("url", relay.url);
    d.getMap("relay").set("space", space);
    d.getMap("relay").set("adminToken", adminToken);
    // In this order: Bruno is the second one the run reaches.
    for (const id of five) d.getMap("invites").set(id, { secret: secrets[id], createdAt: Date.now() - 86400000 });
  });
  const phones = Object.fromEntries(five.map((id) => [id, phone(relay, `${relay.url}/#s=${space}&p=${id}&k=${secrets[id]}`)]));
  const others = five.filter((id) => id !== "bruno");
  // Who got a feed and notices from the calls since `from`.
  const publishedSince = (from) => {
    const calls = relay.core.requests.slice(from).filter((r) => r.method === "PUT");
    return (id) => calls.some((r) => r.path === `/v1/${space}/people/${id}`) && calls.some((r) => r.path === `/v1/${space}/people/${id}/notify`);
  };
  const brunoPut = (call) => call.method === "PUT" && call.path === `/v1/${space}/people/bruno`;
  const stage = { refuse: true, late: false, gone: false };
  relay.core.script.push((call) => {
    if (stage.refuse && brunoPut(call)) return { status: 500, json: { error: "panne du relais" }, keep: true };
    // Past the forwarder's 20-second bound.
    if (stage.late && brunoPut(call)) return { status: 200, json: { ok: true }, delayMs: 25000, keep: true };
    if (stage.gone && call.method === "DELETE" && call.path === `/v1/${space}/people/bruno`) return { status: 404, json: { error: "Rien pour ce lien" }, keep: true };
    return undefined;
  });
  const app = await started(new App({ dataDir }));
  try {
    await clickButton(app, "Réglages");
    // The start-up run: Bruno refused, the three after him published all the same.
    const refused = "Publication pour Bruno Lemoine refusée par le relais : panne du relais";
    await app.waitFor(async () => (await summary(app)) === refused, { timeout: 30000 });
    assert.deepEqual(others.filter(publishedSince(0)), others);
    for (const id of others) assert.ok(phones[id].feed(), id);
    assert.equal(phones.bruno.feed(), null);
    assert.equal(relay.core.requests.filter(brunoPut).length, 1);

    // Next run: Bruno tried again; answered after the bound, the others still go out in the run.
    stage.refuse = false;
    stage.late = true;
    let from = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    const late = await app.waitFor(async () => ((await summary(app)) ?? "").startsWith("Publication pour Bruno Lemoine impossible : Pas de réponse du relais : ") && summary(app), { timeout: 60000, interval: 200 });
    assert.doesNotMatch(late, /injoignable/);
    assert.equal(relay.core.requests.slice(from).filter(brunoPut).length, 1);
    assert.deepEqual(others.filter(publishedSince(from)), others);

    // Bruno made inactive; his withdrawal answered 404 is done, and nothing of his is left to retry.
    stage.late = false;
    stage.gone = true;
    await openContact(app, "bruno");
    await click(app, "[role=dialog] [role=tab]", "Profil");
    await click(app, "[role=dialog] [role=switch][aria-label=Actif]");
    await click(app, inDialog, "Enregistrer");
    await app.waitFor(() => app.exec("return document.querySelectorAll('[role=dialog]').length === 0"));
    await clickButton(app, "Réglages");
    from = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    const invites = await savedMap(app, "invites", (m) => !("bruno" in m), { timeout: 30000, interval: 200 });
    assert.deepEqual(Object.keys(invites).sort(), others);
    await app.waitFor(async () => ((await summary(app)) ?? "").includes("dernier échange"), { timeout: 30000 });
    assert.deepEqual(others.filter(publishedSince(from)), others);
    from = relay.core.requests.length;
    await clickButton(app, "Synchroniser");
    await app.waitFor(() => relay.core.requests.slice(from).some((r) => r.method === "GET" && r.path.endsWith("/inbox")), { timeout: 30000 });
    await app.waitFor(async () => ((await summary(app)) ?? "").includes("dernier échange"), { timeout: 30000 });
    assert.equal(relay.core.requests.slice(from).filter((r) => r.path.includes("/people/bruno")).length, 0);
  } finally {
    await app.stop();
    await relay.close();
  }
});
