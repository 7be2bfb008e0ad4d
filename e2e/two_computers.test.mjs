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
import { addWeeks, mondayOf } from "./lib/ui_planning.mjs";

// Every wait below is a bound for a hang: a change crosses in about 5 s
// (3 s after the last edit, the copy, 0.8 s after it lands).
const HANG = 90000;

const person = (id, firstName, lastName, extra = {}) => ({
  id, firstName, lastName, gender: "M", status: "elder", privileges: ["prayer"], active: true, updatedAt: 1, ...extra,
});

const blankParts = [
  { n: 1, section: "treasures", kind: "talk", title: "Discours", minutes: 10 },
  { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
  { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
  { n: 4, section: "apply", kind: "student", title: "Exposé", minutes: 3 },
  { n: 5, section: "apply", kind: "student", title: "Exposé", minutes: 4 },
  { n: 6, section: "apply", kind: "student", title: "Exposé", minutes: 5 },
  { n: 7, section: "living", kind: "living", title: "Partie locale", minutes: 15 },
  { n: 8, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
];
const week = (weekOf) => ({
  weekOf, updatedAt: 1,
  midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts },
  weekend: { talkTitle: "", wtTitle: "" },
});

const thisWeek = mondayOf();
const weeks = { fields: addWeeks(thisWeek, 2), assign: addWeeks(thisWeek, 3) };
const offline = ["o1", "o2", "o3", "o4"];

let seed, mirror, a, b;

before(async () => {
  seed = seedTwo((d) => {
    const people = d.getMap("people");
    people.set("jean", person("jean", "Jean", "Dupont"));
    people.set("paul", person("paul", "Paul", "Girard"));
    people.set("stream", person("stream", "Simon", "Flux"));
    people.set("gone", person("gone", "Gaston", "Parti"));
    people.set("marc", person("marc", "Marc", "Libre"));
    people.set("bruno", person("bruno", "Bruno", "Lemoine"));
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
  const first = Date.now();
  await editRecord(a, "people", "paul", (p) => Object.assign(p, { phone: "06 00 00 00 01", updatedAt: first }));
  await sleep(500);
  await editRecord(b, "people", "paul", (p) => Object.assign(p, { phone: "07 00 00 00 02", updatedAt: Math.max(Date.now(), first + 500) }));
  // Both hold one value, the later one, once the copies have crossed.
  await onBoth("people", "paul", (p) => p.phone === "07 00 00 00 02");
  const people = await sameEverywhere("people");
  assert.equal(people.paul.phone, "07 00 00 00 02");
  // The computer whose write lost merged it, and says so in its window.
  const told = "Paul Girard : le mobile a aussi été modifié sur un autre ordinateur ; la valeur gardée est « 07 00 00 00 02 ».";
  await a.waitFor(async () => {
    for (const app of [a, b]) if ((await noticesShown(app)).includes(told)) return true;
    return false;
  }, { timeout: HANG, interval: 200 });
  await a.screenshot("two-computers-notice-a.png");
  await b.screenshot("two-computers-notice-b.png");
});
