// Every way the program ends runs the window's close: a signal (a session
// that ends) lets the page hand over what it holds, a close under way is let
// finish, a page kept busy by copies arriving is waited for or the user asked,
// and a new person half typed is created only on the user's word.
import { test } from "node:test";
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { App, alive, sleep } from "./lib/app.mjs";
import { askClose, docFile, heldFields, newDir, readLog, startAnswered, startFor, typeAndStay } from "./lib/held_fields.mjs";
import { loadDoc, mapJson, writeDoc, Y } from "./lib/ydoc.mjs";
import { seedSpace, writeCopy } from "./lib/shared_space.mjs";
import { goTo } from "./lib/ui_home.mjs";
import { click, clickButton, field, type } from "./lib/ui_people.mjs";

// The close of a signal, the exit work included, ends well within this.
const ENDS_WITHIN = 60000;

const LATE = "TVL n’a pas fini de prendre en compte ce qui vient d’être saisi. Quitter maintenant peut le perdre.";
const NEW_PERSON = "La nouvelle personne n’a pas été enregistrée. L’enregistrer avant de quitter ?";

const ended = (app, pid, what) =>
  app.waitFor(() => !alive(pid), { timeout: ENDS_WITHIN }).catch(() => assert.fail(`${what}: the program is still running`));

test("text held in a field, then a signal: the page hands it over as at the window's close", async () => {
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    for (const held of heldFields) {
      const what = `${held.name}, ${signal}`;
      const { dataDir, answers, app } = await startFor(held, "close-signal");
      try {
        const pid = app.pid();
        const typed = await typeAndStay(app, held, held.name);
        process.kill(pid, signal);
        await ended(app, pid, what);
        assert.deepEqual(held.saved(dataDir), typed, what);
        // Nobody may be at the window: a signal's close asks nothing.
        assert.deepEqual(readLog(answers), [], what);
      } finally {
        await app.stop();
      }
    }
  }
});

// The page holds its hand-over 15 s from when it is asked for, and the
// signal comes before that: during the held hand-over, however slowly the
// test's own steps go (a loaded machine). The page answers by itself, within
// the 20 s a signal gives it, so that no step of the test is needed after
// the signal.
const HELD_MS = 15000;

test("a signal while the window's close waits for the page: that close finishes, the page's answer kept", async () => {
  for (const held of heldFields) {
    const { dataDir, answers, app } = await startFor(held, "close-then-signal");
    try {
      const pid = app.pid();
      const typed = await typeAndStay(app, held, held.name);
      await app.exec(
        `const [hold] = arguments;
         const handOver = window.__QUORVEL__.beforeClose;
         window.__handOverAsked = false;
         window.__QUORVEL__.beforeClose = (choice) => {
           window.__handOverAsked = true;
           return new Promise((r) => setTimeout(r, hold)).then(() => handOver(choice));
         };`,
        [HELD_MS],
      );
      const closing = Date.now();
      await askClose(app);
      await app.waitFor(() => app.exec("return window.__handOverAsked"), { interval: 20 });
      process.kill(pid, "SIGTERM");
      const signalled = Date.now();
      // The hand-over was asked for after `closing`: it is still held now.
      assert.ok(signalled - closing < HELD_MS, `${held.name}: the signal came ${signalled - closing} ms after the close, maybe after the hand-over`);
      await ended(app, pid, held.name);
      assert.deepEqual(held.saved(dataDir), typed, held.name);
      // Before the signal, the user's close may have asked whether to wait
      // (past its 5 s): answered by waiting, as the answers file does.
      for (const e of readLog(answers)) assert.deepEqual([e.kind, e.text, e.buttons], ["question", LATE, ["Attendre", "Quitter quand même"]], held.name);
    } finally {
      await app.stop();
    }
  }
});

test("a page that never answers, then a signal: the program still ends, asking nothing", async () => {
  const { answers, app } = await startAnswered("close-hung-signal");
  const pid = app.pid();
  try {
    await app.exec("window.__QUORVEL__.beforeClose = () => new Promise((resolve) => (window.heldOpen = resolve))");
    process.kill(pid, "SIGTERM");
    await ended(app, pid, "a page that never answers");
    assert.deepEqual(readLog(answers), []);
  } finally {
    await app.stop();
  }
});

test("a page busy past the close's bound: the user is asked, and waiting keeps the text typed", async () => {
  for (const held of heldFields.filter((f) => ["congregation name", "device name"].includes(f.name))) {
    const { dataDir, answers, app } = await startFor(held, "close-busy", "Attendre\n".repeat(10));
    try {
      const pid = app.pid();
      const typed = await typeAndStay(app, held, held.name);
      // The page's thread held for 7 s when asked to hand over (a burst of
      // copies, a large answer): the hand-over comes after it.
      await app.exec(
        `const handOver = window.__QUORVEL__.beforeClose;
         window.__QUORVEL__.beforeClose = (choice) => {
           const end = Date.now() + 7000;
           while (Date.now() < end);
           return handOver(choice);
         };
         setTimeout(() => window.close(), 0);`,
      );
      await ended(app, pid, held.name);
      assert.deepEqual(held.saved(dataDir), typed, held.name);
      const asked = readLog(answers);
      assert.ok(asked.length >= 1, held.name);
      for (const e of asked) assert.deepEqual([e.kind, e.text, e.buttons], ["question", LATE, ["Attendre", "Quitter quand même"]], held.name);
    } finally {
      await app.stop();
    }
  }
});

// Copies of `count` other computers, each with `people` people of about 1.5 KB.
function writeCopies(seed, count, people) {
  const filler = "x".repeat(1500);
  for (let c = 0; c < count; c++) {
    const doc = new Y.Doc();
    doc.transact(() => {
      const map = doc.getMap("people");
      for (let i = 0; i < people; i++) {
        const id = `c${String(c).padStart(4, "0")}p${String(i).padStart(10, "0")}`;
        map.set(id, { id, firstName: `P${i}`, lastName: `C${c}`, gender: "M", status: "publisher", privileges: [], active: true, address: filler, updatedAt: 1 });
      }
    });
    const deviceId = `e2e${String(c).padStart(9, "0")}`;
    writeCopy(seed, { deviceId, deviceName: `Poste ${c}`, userName: `Membre ${c}` }, doc);
  }
}

// Taking the copies in keeps the page busy 20 s, well past the 5 s bound of
// the close, which a native timer meets even on a loaded machine: a close
// that went on without the page's hand-over closed without a word.
const BUSY_MS = 20000;

test("the window closed as 300 members' copies arrive, taking them in keeps the page busy past the close's bound: asked, waiting keeps the text typed", { timeout: 600000 }, async () => {
  const seed = seedSpace();
  const answers = `${seed.root}/answers.txt`;
  // Whenever asked, the user waits for the text to be taken.
  writeFileSync(answers, "Attendre\n".repeat(50));
  // The person editor open over the people's list, which each copy redraws.
  const held = heldFields.find((f) => f.name === "prepared talks");
  writeDoc(docFile(seed.dataDir), held.seed);
  const app = new App({ dataDir: seed.dataDir, env: { QUORVEL_NO_KEYCHAIN: "1", QUORVEL_DIALOG_ANSWERS: answers } });
  try {
    await app.start();
    const pid = app.pid();
    const status = async () => (await app.invoke("sync_status", {})).value;
    await app.waitFor(async () => {
      const s = await status();
      return s.lastPull !== null && s.runningSince === null;
    });
    const typed = await typeAndStay(app, held, "pendant les copies");
    // The first change the copies bring asks for the window's close; the
    // changes are taken in, slowly, when the close's hand-over is asked for,
    // which so waits behind them (a close is asked for only once the page's
    // thread is free, hence this order).
    await app.exec(
      `const [busy] = arguments;
       const { emit, beforeClose } = window.__QUORVEL__;
       const arrived = [];
       window.__QUORVEL__.emit = (name, payload) => {
         if (arrived.length === 0 && name !== "doc:update") return emit(name, payload);
         arrived.push([name, payload]);
         if (arrived.length === 1) window.close();
       };
       window.__QUORVEL__.beforeClose = (choice) => {
         window.__QUORVEL__.emit = emit;
         const end = Date.now() + busy;
         while (Date.now() < end);
         for (const [name, payload] of arrived.splice(0)) emit(name, payload);
         return beforeClose(choice);
       };`,
      [BUSY_MS],
    );
    writeCopies(seed, 300, 40);
    await app.waitFor(() => !alive(pid), { timeout: 240000 }).catch(() => assert.fail("the close during copies: the program is still running"));
    assert.deepEqual(held.saved(seed.dataDir), typed);
    const asked = readLog(answers);
    assert.ok(asked.length >= 1, "the close went on without the page and without a word");
    for (const e of asked) assert.deepEqual([e.kind, e.text, e.buttons], ["question", LATE, ["Attendre", "Quitter quand même"]]);
  } finally {
    await app.stop();
    rmSync(seed.root, { recursive: true, force: true });
  }
});

const jean = { id: "jean", firstName: "Jean", lastName: "Roy", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1 };
const names = (dataDir) =>
  Object.values(mapJson(loadDoc(docFile(dataDir)), "people"))
    .map((p) => `${p.firstName}|${p.lastName ?? ""}`)
    .sort();

// The program on a folder whose document holds one person.
function startWithJean(tag, firstAnswers) {
  const dataDir = newDir(tag);
  writeDoc(docFile(dataDir), (d) => d.getMap("people").set("jean", jean));
  return startAnswered(tag, firstAnswers, dataDir);
}

// "Ajouter", a profile, then a first name and no last name.
async function halfTypedPerson(app, firstName) {
  await goTo(app, "Personnes");
  await clickButton(app, "Ajouter");
  await click(app, "[data-profile]");
  await type(app, "Prénom", firstName);
}

test("a new person half typed at the window's close: asked; Annuler keeps it, Enregistrer creates it, Ne pas enregistrer drops it", async () => {
  {
    const { dataDir, answers, app } = await startWithJean("close-new-person", "Annuler\n");
    try {
      const pid = app.pid();
      await halfTypedPerson(app, "Jea");
      await askClose(app);
      const asked = await app.waitFor(() => readLog(answers).find((e) => e.kind === "question"), { timeout: 30000 });
      assert.equal(asked.text, NEW_PERSON);
      assert.deepEqual(asked.buttons, ["Annuler", "Ne pas enregistrer", "Enregistrer"]);
      await sleep(1500);
      assert.ok(alive(pid), "the program ended after Annuler");
      // The editor as it was, nobody created.
      const input = await field(app, "Prénom");
      assert.equal(await app.exec("return arguments[0].value", [input]), "Jea");
      assert.deepEqual(names(dataDir), ["Jean|Roy"]);

      writeFileSync(answers, "Enregistrer\n");
      await askClose(app);
      await ended(app, pid, "Enregistrer");
      assert.deepEqual(names(dataDir), ["Jean|Roy", "Jea|"]);
      assert.equal(readLog(answers).filter((e) => e.kind === "question").length, 2);
    } finally {
      await app.stop();
    }
  }
  {
    const { dataDir, answers, app } = await startWithJean("close-new-person-drop", "Ne pas enregistrer\n");
    try {
      const pid = app.pid();
      await halfTypedPerson(app, "Jea");
      await askClose(app);
      await ended(app, pid, "Ne pas enregistrer");
      assert.deepEqual(readLog(answers).map((e) => e.text), [NEW_PERSON]);
      assert.deepEqual(names(dataDir), ["Jean|Roy"]);
    } finally {
      await app.stop();
    }
  }
});
