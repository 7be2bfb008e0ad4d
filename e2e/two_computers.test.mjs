// Two computers editing one shared document at the same time, each through
// its own copy of the shared folder, the test carrying the sealed copies
// between them as a synchronisation client would. Both programs are started
// once for the file; each test works on its own records.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { sleep } from "./lib/app.mjs";
import { Mirror, editRecord, mapOf, noticesShown, savedMapOf, seedTwo, startOn } from "./lib/two_computers.mjs";
import { editNative } from "./lib/ydoc.mjs";
import { addWeeks, blankParts, mondayOf } from "./lib/ui_planning.mjs";
import { click, clickButton, openPeople, setValue } from "./lib/ui_people.mjs";
import { startFakeRelay } from "./lib/fake_relay.mjs";
import { awayItem, inbox, relaySetup, syncButton } from "./lib/relay_inbox_seed.mjs";

// Every wait below is a bound for a hang: a change crosses in about 5 s
// (3 s after the last edit, the copy, 0.8 s after it lands).
const HANG = 90000;

const person = (id, firstName, lastName, extra = {}) => ({
  id, firstName, lastName, gender: "M", status: "elder", privileges: ["prayer"], active: true, updatedAt: 1, ...extra,
});

const week = (weekOf) => ({
  weekOf, updatedAt: 1,
  midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts },
  weekend: { talkTitle: "", wtTitle: "" },
});

const thisWeek = mondayOf();
const weeks = { fields: addWeeks(thisWeek, 2), assign: addWeeks(thisWeek, 3) };
const offline = ["o1", "o2", "o3", "o4"];

let seed, mirror, relay, secrets, a, b;

before(async () => {
  // The phones' relay, set up in the document both computers hold.
  relay = await startFakeRelay();
  const phones = relaySetup(relay);
  secrets = phones.secrets;
  seed = seedTwo((d) => {
    phones.fill(d);
    const people = d.getMap("people");
    people.set("jean", person("jean", "Jean", "Dupont"));
    people.set("paul", person("paul", "Paul", "Girard"));
    people.set("stream", person("stream", "Simon", "Flux"));
    people.set("gone", person("gone", "Gaston", "Parti"));
    people.set("marc", person("marc", "Marc", "Libre"));
    people.set("luc", person("luc", "Luc", "Marin"));
    people.set("remi", person("remi", "Rémi", "Garnier"));
    people.set("rene", person("rene", "René", "Vidal"));
    for (const [i, id] of offline.entries()) people.set(id, person(id, `Hors${i + 1}`, "Ligne"));
    for (const w of Object.values(weeks)) d.getMap("programs").set(w, week(w));
  });
  mirror = new Mirror(seed);
  a = await startOn(seed.dataA);
  b = await startOn(seed.dataB);
});

after(async () => {
  mirror?.stop();
  for (const app of [a, b]) await app?.stop();
  await relay?.close();
  if (seed) rmSync(seed.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
});

// Waits until `ok` holds for the record `key` of `map` on both computers; the
// two values, which are then equal.
async function onBoth(map, key, ok) {
  const values = [];
  for (const app of [a, b]) {
    values.push(await app.waitFor(async () => {
      const v = (await mapOf(app, map))[key];
      return v && ok(v) ? v : null;
    }, { timeout: HANG, interval: 200 }));
  }
  return values;
}

// Both computers hold the same map, and each has saved it.
async function sameEverywhere(map) {
  let held;
  await a.waitFor(async () => {
    const [ma, mb] = [await mapOf(a, map), await mapOf(b, map)];
    if (JSON.stringify(ma) !== JSON.stringify(mb)) return false;
    held = ma;
    return true;
  }, { timeout: HANG, interval: 200 });
  for (const dir of [seed.dataA, seed.dataB])
    await a.waitFor(() => JSON.stringify(savedMapOf(dir, map)) === JSON.stringify(held), { timeout: HANG, interval: 200 });
  return held;
}

// Normalises key order so that equal records compare equal.
const sorted = (v) =>
  Array.isArray(v) ? v.map(sorted) : v && typeof v === "object" ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v;

test("one person's mobile changed on one computer and notes on the other half a second later: both kept on both", async () => {
  await editRecord(a, "people", "jean", (p) => Object.assign(p, { phone: "06 11 22 33 44", updatedAt: Date.now() }));
  await sleep(500);
  await editRecord(b, "people", "jean", (p) => Object.assign(p, { notes: "Préfère le jeudi", updatedAt: Date.now() }));
  const [onA, onB] = await onBoth("people", "jean", (p) => p.phone === "06 11 22 33 44" && p.notes === "Préfère le jeudi");
  assert.deepEqual(sorted(onA), sorted(onB));
  const people = await sameEverywhere("people");
  assert.equal(people.jean.phone, "06 11 22 33 44");
  assert.equal(people.jean.notes, "Préfère le jeudi");
});

test("one week's public talk title changed on one computer and its special week on the other: both kept on both", async () => {
  const w = weeks.fields;
  await editRecord(a, "programs", w, (p) => {
    p.weekend.talkTitle = "Une espérance sûre";
    p.updatedAt = Date.now();
  });
  await sleep(500);
  await editRecord(b, "programs", w, (p) => Object.assign(p, { event: "Visite du responsable de circonscription", updatedAt: Date.now() }));
  const [onA, onB] = await onBoth("programs", w, (p) => p.weekend?.talkTitle === "Une espérance sûre" && p.event === "Visite du responsable de circonscription");
  assert.deepEqual(sorted(onA), sorted(onB));
  // The rest of the week came through whole.
  assert.deepEqual(onA.midweek.parts, blankParts);
  await sameEverywhere("programs");
});

test("the same mobile changed on both: the later value on both, and the user told which was kept", async () => {
  // Held apart until both have written, so the two writes are concurrent
  // however slow the machine.
  mirror.pause();
  try {
    const first = Date.now();
    await editRecord(a, "people", "paul", (p) => Object.assign(p, { phone: "06 00 00 00 01", updatedAt: first }));
    await sleep(500);
    await editRecord(b, "people", "paul", (p) => Object.assign(p, { phone: "07 00 00 00 02", updatedAt: Math.max(Date.now(), first + 500) }));
  } finally {
    mirror.resume();
  }
  // Both hold one value, the later one, once the copies have crossed.
  await onBoth("people", "paul", (p) => p.phone === "07 00 00 00 02");
  const people = await sameEverywhere("people");
  assert.equal(people.paul.phone, "07 00 00 00 02");
  // The computer whose value was dropped is told, whichever ran the merge.
  const told = "Paul Girard : le mobile a aussi été modifié sur un autre ordinateur ; la valeur gardée est « 07 00 00 00 02 ».";
  await a.waitFor(async () => (await noticesShown(a)).includes(told), { timeout: HANG, interval: 200 });
  assert.ok(!(await noticesShown(b)).some((t) => t.startsWith("Paul Girard")), JSON.stringify(await noticesShown(b)));
  await a.screenshot("two-computers-notice-a.png");
  await b.screenshot("two-computers-notice-b.png");
});

const inDialog = "[role=dialog] button";

// Opens the person's editor on its contact tab.
async function openEditor(app, id) {
  // The notices' panel covers the corner of the list, as it would for a user.
  await app.exec(`[...document.querySelectorAll("[data-testid=merge-panel] button")].find((b) => b.textContent.trim() === "Tout fermer")?.click()`);
  await openPeople(app);
  await click(app, `[data-person-id=${id}]`);
  await click(app, "[data-tab=contact]");
}

// Until the page's save of the phone is in the computer's document.
const savedMapOfApp = (app, id, phone) =>
  app.waitFor(async () => (await mapOf(app, "people"))[id]?.phone === phone, { timeout: HANG, interval: 100 });

// Notices seen on each computer, once both hold the same people.
async function toldOn(apps, text) {
  for (const app of apps) await app.waitFor(async () => (await noticesShown(app)).includes(text), { timeout: HANG, interval: 200 });
}

test("the same mobile typed in both person editors, saved in both orders: the window whose value was dropped says so, the other not", async () => {
  for (const [id, name, first, second] of [["luc", "Luc Marin", a, b], ["remi", "Rémi Garnier", b, a]]) {
    await openEditor(first, id);
    await openEditor(second, id);
    await setValue(first, "Mobile", "06 10 00 00 01");
    await setValue(second, "Mobile", "07 10 00 00 02");
    mirror.pause();
    try {
      await click(first, inDialog, "Enregistrer");
      await savedMapOfApp(first, id, "06 10 00 00 01");
      await sleep(600);
      await click(second, inDialog, "Enregistrer");
      await savedMapOfApp(second, id, "07 10 00 00 02");
    } finally {
      mirror.resume();
    }
    const [onA] = await onBoth("people", id, (p) => p.phone === "07 10 00 00 02");
    assert.equal(onA.phone, "07 10 00 00 02");
    await sameEverywhere("people");
    await toldOn([first], `${name} : le mobile a aussi été modifié sur un autre ordinateur ; la valeur gardée est « 07 10 00 00 02 ».`);
    assert.ok(!(await noticesShown(second)).some((t) => t.startsWith(name)), JSON.stringify(await noticesShown(second)));
  }
});

test("a person deleted on one computer while the other edits them: the record kept with the edit on both, both told", async () => {
  await openEditor(a, "rene");
  await setValue(a, "Mobile", "06 20 00 00 03");
  await openEditor(b, "rene");
  mirror.pause();
  try {
    await click(b, inDialog, "Supprimer");
    await b.waitFor(() => b.wd("GET", b.s("/alert/text")), { timeout: HANG });
    await b.wd("POST", b.s("/alert/accept"), {});
    await b.waitFor(async () => !("rene" in (await mapOf(b, "people"))), { timeout: HANG, interval: 200 });
    await click(a, inDialog, "Enregistrer");
    await savedMapOfApp(a, "rene", "06 20 00 00 03");
  } finally {
    mirror.resume();
  }
  await onBoth("people", "rene", (p) => p.phone === "06 20 00 00 03");
  const people = await sameEverywhere("people");
  assert.equal(people.rene.firstName, "René");
  await toldOn([a], "René Vidal, modifié sur cet ordinateur, a été supprimé sur un autre ordinateur en même temps : sa fiche est gardée.");
  await toldOn([b], "René Vidal, supprimé sur cet ordinateur, a été modifié sur un autre ordinateur en même temps : sa fiche est gardée.");
});

test("a person deleted on one computer while the other assigns them: after the exchange the slot is proposed to someone", async () => {
  const key = `${weeks.assign}|mw.prayerOpen`;
  await editNative(a, (d) => d.getMap("people").delete("gone"));
  await editNative(b, (d) => d.getMap("assignments").set(key, { personId: "gone", at: Date.now(), by: "Poste B" }));
  for (const app of [a, b]) {
    await app.waitFor(async () => {
      const doc = await mapOf(app, "assignments");
      return doc[key]?.personId === "gone" && !("gone" in (await mapOf(app, "people")));
    }, { timeout: HANG, interval: 200 });
  }
  for (const app of [a, b]) {
    const people = await mapOf(app, "people");
    const preview = await app.invoke("auto_assign", { req: { weeks: [weeks.assign], overwrite: false, apply: false } });
    assert.equal(preview.ok, true, preview.error);
    const proposed = preview.value.filter((p) => p.key === key);
    assert.equal(proposed.length, 1, JSON.stringify(preview.value));
    assert.ok(Object.hasOwn(people, proposed[0].personId), proposed[0].personId);
  }
});

test("one change every 2 s on one computer for 30 s: the other sees the first one before the stream ends", async () => {
  const changes = 15;
  let first = null;
  let seenAt = null;
  let streaming = true;
  const stream = (async () => {
    try {
      for (let i = 1; i <= changes; i++) {
        await editRecord(a, "people", "stream", (p) => Object.assign(p, { notes: `Note ${i}`, updatedAt: Date.now() }));
        first ??= Date.now();
        if (i < changes) await sleep(2000);
      }
    } finally {
      streaming = false;
    }
  })();
  await b.waitFor(async () => {
    if (first === null) return false;
    const notes = (await mapOf(b, "people")).stream?.notes;
    if (typeof notes === "string" && notes.startsWith("Note ")) seenAt ??= Date.now();
    return seenAt !== null || !streaming;
  }, { timeout: HANG, interval: 200 });
  await stream;
  // A change goes out 3 s after the last one but never more than 10 s after
  // the first one waiting: the first is seen about 11 s on. Pushing only once
  // the changes stop would show nothing before the stream's end, 28 s on and
  // more; 25 s leaves the promise a wide margin on a loaded machine.
  assert.ok(seenAt !== null, "nothing crossed while the changes went on");
  assert.ok(seenAt - first < 25000, `the first change was seen ${seenAt - first} ms on`);
  await onBoth("people", "stream", (p) => p.notes === `Note ${changes}`);
});

// The phones' requests as one computer has recorded them.
const requestsOf = (app) => mapOf(app, "requests");

// An item in the relay's inbox, taken by `app`'s own run: a run already under
// way may have read the inbox before the item came, so the button is pressed
// again until the item is gone.
async function handledBy(app, id, from, to) {
  inbox(relay).push(awayItem(secrets, "bruno", id, { from, to }));
  await app.waitFor(async () => {
    if (!inbox(relay).some((item) => item.id === `item-${id}`)) return true;
    await app.exec(`const b = ${syncButton}; if (b && !b.disabled) b.click();`);
    return false;
  }, { timeout: HANG, interval: 500 });
  // The computer that took it holds it; the copies do not cross meanwhile.
  return a.waitFor(async () => {
    for (const [name, holder] of [["a", a], ["b", b]]) if ((await requestsOf(holder))[id]) return name;
    return null;
  }, { timeout: HANG, interval: 200 });
}

test("two absence requests of one person handled on two computers at once: both absences on both", async () => {
  for (const app of [a, b]) {
    await clickButton(app, "Réglages");
    await app.waitFor(() => app.exec(`return !!(${syncButton})`));
  }
  // Each computer handles one before either copy crosses, as two handlings
  // a second apart do with a push 3 s after the change.
  mirror.pause();
  const handled = { a: [], b: [] };
  const asked = [];
  try {
    // The other computer's own two-minute run may take an item first: then
    // one more is sent, until each computer has handled one.
    for (let round = 0; round < 4 && !(handled.a.length && handled.b.length); round++) {
      const app = handled.a.length ? b : a;
      const day = addWeeks(thisWeek, 6 + round);
      const id = `away-${round}`;
      asked.push({ id, from: day, to: day });
      handled[await handledBy(app, id, day, day)].push(id);
    }
    assert.ok(handled.a.length && handled.b.length, JSON.stringify(handled));
    // Neither has seen the other's yet.
    for (const [name, app] of [["a", a], ["b", b]])
      assert.deepEqual(Object.keys(await requestsOf(app)).sort(), handled[name].slice().sort());
  } finally {
    mirror.resume();
  }
  const ranges = asked.map(({ from, to }) => `${from}/${to}`).sort();
  await onBoth("people", "bruno", (p) => JSON.stringify((p.away ?? []).map((w) => `${w.from}/${w.to}`).sort()) === JSON.stringify(ranges));
  for (const app of [a, b]) {
    const requests = await app.waitFor(async () => {
      const r = await requestsOf(app);
      return asked.every(({ id }) => r[id]?.status === "applied") ? r : null;
    }, { timeout: HANG, interval: 200 });
    assert.deepEqual(Object.keys(requests).sort(), asked.map(({ id }) => id).sort());
  }
  await sameEverywhere("people");
});

// Last: it ends the computer it restarts with itself.
test("one computer cut off for 20 s and restarted meanwhile: every edit of both kept on both", async () => {
  const awayA = { from: addWeeks(thisWeek, 8), to: addWeeks(thisWeek, 9), meetings: "midweek", note: "congé" };
  const awayB = { from: addWeeks(thisWeek, 12), to: addWeeks(thisWeek, 12), meetings: "midweek", note: "voyage" };
  const phone = (i) => `06 40 00 00 0${i}`;
  const notes = (i) => `Notes hors ligne ${i}`;
  mirror.pause();
  const cut = Date.now();
  try {
    for (const [i, id] of offline.entries())
      await editRecord(a, "people", id, (p) => {
        p.phone = phone(i);
        if (i === 0) p.away = [...(p.away ?? []), awayA];
        p.updatedAt = Date.now();
      });
    await sleep(500);
    for (const [i, id] of offline.entries())
      await editRecord(b, "people", id, (p) => {
        p.notes = notes(i);
        if (i === 0) p.away = [...(p.away ?? []), awayB];
        p.updatedAt = Date.now();
      });
    // The offline computer's window is closed and the program started again
    // before it is back.
    await b.closeWindow();
    await b.stop();
    b = await startOn(seed.dataB);
    const held = await mapOf(b, "people");
    for (const [i, id] of offline.entries()) {
      assert.equal(held[id].notes, notes(i));
      assert.equal(held[id].phone, undefined, "the other computer's edit crossed while cut off");
    }
    await sleep(Math.max(0, cut + 20000 - Date.now()));
  } finally {
    mirror.resume();
  }
  for (const [i, id] of offline.entries()) {
    const [onA, onB] = await onBoth("people", id, (p) => p.phone === phone(i) && p.notes === notes(i) && (i > 0 || p.away?.length === 2));
    assert.deepEqual(sorted(onA), sorted(onB));
  }
  const people = await sameEverywhere("people");
  assert.deepEqual(people.o1.away.map((w) => w.note).sort(), ["congé", "voyage"]);
});
