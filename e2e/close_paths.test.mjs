// Every way the program ends runs the window's close: a signal (a session
// that ends) lets the page hand over what it holds, a close under way is let
// finish, a page kept busy by copies arriving is waited for or the user asked,
// and a new person half typed is created only on the user's word.
import { test } from "node:test";
import { execFileSync, spawn } from "node:child_process";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, alive, sleep } from "./lib/app.mjs";
import { askClose, docFile, heldFields, newDir, readLog, startAnswered, startFor, typeAndStay } from "./lib/held_fields.mjs";
import { loadDoc, mapJson, writeDoc, Y } from "./lib/ydoc.mjs";
import { seedSpace, writeCopy } from "./lib/shared_space.mjs";
import { goTo, text } from "./lib/ui_home.mjs";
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

// Answer line that keeps a question open, as one on screen waiting for a person.
const HELD_OPEN = "(ouverte)\n";
const UNSAVED = /^Les dernières modifications n’ont pas pu être enregistrées : (.+)\. Quitter quand même \?$/;
const backups = (dataDir) => (existsSync(join(dataDir, "backups")) ? readdirSync(join(dataDir, "backups")).filter((n) => n.endsWith(".ydoc")) : []);
const question = (answers, text) => () => readLog(answers).find((e) => e.kind === "question" && (typeof text === "string" ? e.text === text : text.test(e.text)));

test("a signal while the close's question about a busy page is on screen: the page's text kept, a backup, the program ends", async () => {
  const held = heldFields.find((f) => f.name === "congregation name");
  const { dataDir, answers, app } = await startFor(held, "close-question-signal", HELD_OPEN);
  try {
    const pid = app.pid();
    const typed = await typeAndStay(app, held, held.name);
    // The page hands over 8 s after being asked: past the close's bound, well
    // within a signal's.
    await app.exec(
      `const handOver = window.__QUORVEL__.beforeClose;
       window.__QUORVEL__.beforeClose = (choice) => new Promise((r) => setTimeout(r, 8000)).then(() => handOver(choice));
       setTimeout(() => window.close(), 0);`,
    );
    await app.waitFor(question(answers, LATE), { timeout: 30000 });
    assert.equal(backups(dataDir).length, 0);
    process.kill(pid, "SIGTERM");
    await ended(app, pid, "the question on screen");
    assert.deepEqual(held.saved(dataDir), typed);
    assert.equal(backups(dataDir).length, 1);
    // The question stayed the only one.
    assert.equal(readLog(answers).length, 1);
  } finally {
    await app.stop();
  }
});

test("a signal while the question about a failed save is on screen: the program ends, and the next start takes the changes back", async () => {
  const held = heldFields.find((f) => f.name === "congregation name");
  const { dataDir, answers, app } = await startFor(held, "close-unsaved-signal", HELD_OPEN);
  const file = docFile(dataDir);
  const aside = join(dataDir, "saved-before.ydoc");
  let typed;
  try {
    const pid = app.pid();
    typed = await typeAndStay(app, held, held.name);
    // A folder in the document's place: every save fails, even for root.
    renameSync(file, aside);
    mkdirSync(file);
    await askClose(app);
    await app.waitFor(question(answers, UNSAVED), { timeout: 30000 });
    process.kill(pid, "SIGTERM");
    await ended(app, pid, "the failed save's question on screen");
    assert.equal(readLog(answers).length, 1);
  } finally {
    await app.stop();
  }
  rmSync(file, { recursive: true });
  renameSync(aside, file);
  // What the document held before the folder got in the way.
  assert.equal(held.saved(dataDir), "Avant");
  const again = await new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers } }).start();
  try {
    const notice = await again.waitFor(() => text(again, "[data-testid=start-notice]"), { timeout: 20000 });
    assert.equal(notice, "Les dernières modifications n’avaient pas pu être enregistrées à la fermeture de TVL. Elles ont été reprises et enregistrées.");
    assert.equal(held.saved(dataDir), typed);
  } finally {
    await again.stop();
  }
});

// A session bus of the test's own, so that ending it ends nobody else's.
function privateBus() {
  const [address, pid] = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"]).toString().trim().split("\n");
  return { address, pid: Number(pid) };
}

test("the session bus ends with text typed and not left: the text on disk, a backup, the program ends", async () => {
  const held = heldFields.find((f) => f.name === "congregation name");
  const bus = privateBus();
  const dataDir = newDir("close-bus");
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "");
  const app = new App({ dataDir, env: { QUORVEL_NO_KEYCHAIN: "1", QUORVEL_DIALOG_ANSWERS: answers }, programEnv: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  try {
    await app.start();
    const pid = app.pid();
    const typed = await typeAndStay(app, held, held.name);
    process.kill(bus.pid, "SIGTERM");
    await ended(app, pid, "the session bus ended");
    assert.deepEqual(held.saved(dataDir), typed);
    assert.equal(backups(dataDir).length, 1);
    assert.deepEqual(readLog(answers), []);
  } finally {
    await app.stop();
    if (alive(bus.pid)) process.kill(bus.pid, "SIGKILL");
  }
});

// A display of the test's own, so that ending it ends nobody else's.
async function privateDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  let out = "";
  const number = await new Promise((ok, fail) => {
    const bound = setTimeout(() => fail(new Error("Xvfb did not start")), 30000);
    server.stdio[3].on("data", (d) => {
      out += d;
      if (out.includes("\n")) {
        clearTimeout(bound);
        ok(out.trim());
      }
    });
    server.once("exit", () => fail(new Error("Xvfb ended")));
  });
  return { display: `:${number}`, server };
}

test("the display ends: what the document holds is saved and backed up before the program ends", async () => {
  const { display, server } = await privateDisplay();
  const dataDir = newDir("close-display");
  const answers = join(dataDir, "answers.txt");
  writeFileSync(answers, "");
  const app = new App({ dataDir, env: { QUORVEL_DIALOG_ANSWERS: answers }, programEnv: { DISPLAY: display } });
  try {
    await app.start();
    const pid = app.pid();
    await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
    // An edit the native side holds, its save not yet due.
    const edit = new Y.Doc();
    edit.getMap("settings").set("name", "Envoyé juste avant");
    assert.deepEqual(await app.invokeBytes("doc_update", Y.encodeStateAsUpdate(edit)), { ok: true, value: null });
    server.kill("SIGTERM");
    await ended(app, pid, "the display ended");
    assert.equal(mapJson(loadDoc(docFile(dataDir)), "settings").name, "Envoyé juste avant");
    assert.equal(backups(dataDir).length, 1);
  } finally {
    await app.stop();
    server.kill("SIGKILL");
  }
});
