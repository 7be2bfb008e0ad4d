// Opening the screens: no frame without a screen, and each opens at its top.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { click } from "./lib/ui_print.mjs";

const pad = (n) => String(n).padStart(2, "0");
const monday = (() => {
  const d = new Date();
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
})();

let dataDir;

// Enough people and a full week for the people, planning and print screens
// to be taller than the window.
before(() => {
  dataDir = mkdtempSync(join(tmpdir(), "quorvel-nav-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (doc) => {
    doc.getMap("settings").set("name", "Lyon Centre");
    const people = doc.getMap("people");
    for (let i = 0; i < 120; i++) {
      const id = `p${i}`;
      people.set(id, { id, firstName: `Prénom${i}`, lastName: `Nom${pad(i)}`, gender: i % 2 ? "F" : "M", status: "publisher", privileges: [], active: true });
    }
    const parts = [
      { n: 1, section: "treasures", kind: "talk", title: "Discours", minutes: 10 },
      { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
      { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
      { n: 4, section: "apply", kind: "student", title: "Engager la conversation", minutes: 3 },
      { n: 5, section: "apply", kind: "student", title: "Entretenir l’intérêt", minutes: 4 },
      { n: 6, section: "apply", kind: "student", title: "Faire des disciples", minutes: 5 },
      { n: 7, section: "living", kind: "living", title: "Besoins de l’assemblée", minutes: 15 },
      { n: 8, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
    ];
    doc.getMap("programs").set(monday, {
      weekOf: monday,
      updatedAt: 1,
      midweek: { label: "", bibleReading: "Isaïe 1", songs: [1, 2, 3], parts },
      weekend: { talkTitle: "Un discours", wtTitle: "Une étude" },
    });
  });
});

const navButton = (label) => `//aside//button[normalize-space(.)='${label}']`;

// Records, on every frame the page draws, which screen the main area holds,
// whether anything of it is drawn, and how far it is scrolled. With a label,
// it also clicks that sidebar button in the first frame that shows it.
const sampler = `
  window.frames_ = [];
  if (window.sampling_) return true;
  window.sampling_ = true;
  const label = arguments[0];
  const sample = () => {
    const main = document.querySelector("main");
    const first = main?.firstElementChild;
    window.frames_.push({ screen: main?.dataset.screen, drawn: !!first && first.getBoundingClientRect().height > 0, top: main?.scrollTop });
    const button = label && !window.clicked_ && [...document.querySelectorAll("aside button")].find((b) => b.textContent.trim() === label);
    if (button) {
      window.clicked_ = true;
      button.click();
    }
    requestAnimationFrame(sample);
  };
  requestAnimationFrame(sample);
  return true;`;

const startSampling = (app) => app.exec(sampler);

const framesSoFar = (app) => app.exec("return window.frames_");

// What marks each screen as drawn, with its button in the sidebar.
const screens = [
  ["planning", "Planning", "[data-screen=planning] h1"],
  ["people", "Personnes", "[data-screen=people] h1"],
  ["publications", "Publications", "[data-screen=publications] h1"],
  ["sharing", "Partage", "[data-screen=sharing] h1"],
  ["print", "Imprimer", "[data-screen=print] .s140-sheet"],
  ["settings", "Réglages", "[data-screen=settings] h1"],
];

for (const [id, label, drawn] of screens) {
  test(`a first click on ${label} at start draws no frame without a screen`, async () => {
    const app = await new App({ dataDir }).start();
    try {
      // The page starts again, watched from before its first frame; the
      // click comes in the first frame that shows the button, as early as a
      // user can click.
      await app.exec("window.before_ = true; setTimeout(() => location.reload(), 0);");
      await app.waitFor(() => app.exec("if (window.before_) return false;" + sampler, [label]), { interval: 5 });
      await app.waitFor(() => app.exec(`return !!document.querySelector(arguments[0])`, [drawn]));
      // A few more frames after the screen is there.
      const seen = (await framesSoFar(app)).length;
      await app.waitFor(async () => (await framesSoFar(app)).length > seen + 5);
      const frames = await framesSoFar(app);
      const first = frames.findIndex((f) => f.drawn);
      assert.ok(first >= 0, "a frame was drawn");
      const blank = frames.slice(first).filter((f) => !f.drawn);
      assert.deepEqual(blank, [], `${blank.length} blank frames of ${frames.length - first}: ${JSON.stringify(frames)}`);
      assert.equal(frames.at(-1).screen, id);
    } finally {
      await app.stop();
    }
  });
}

test("each screen opens at its top, wherever the one before was scrolled to", async () => {
  const app = await new App({ dataDir }).start();
  try {
    await app.waitFor(() => app.exec("return !!document.querySelector('aside button')"));
    const open = async (label, id) => {
      await click(app, "xpath", navButton(label));
      await app.waitFor(() => app.exec(`return document.querySelector("main").dataset.screen === arguments[0]`, [id]));
    };
    const tall = (id, selector) =>
      app.waitFor(() =>
        app.exec(
          `const main = document.querySelector("main");
           return main.dataset.screen === arguments[0] && !!document.querySelector(arguments[1]) && main.scrollHeight > main.clientHeight + 400;`,
          [id, selector],
        ),
      );
    // Each of these screens is taller than the window: scrolled down, then left for the next.
    const cycle = [
      ["people", "Personnes", "[data-screen=people] h1"],
      ["print", "Imprimer", "[data-screen=print] .s140-sheet"],
      ["planning", "Planning", "[data-screen=planning] h1"],
      ["people", "Personnes", "[data-screen=people] h1"],
    ];
    await open(cycle[0][1], cycle[0][0]);
    await tall(cycle[0][0], cycle[0][2]);
    for (let i = 1; i < cycle.length; i++) {
      const [fromId] = cycle[i - 1];
      const [id, label, selector] = cycle[i];
      const scrolled = await app.exec(`const main = document.querySelector("main"); main.scrollTop = 400; return main.scrollTop;`);
      assert.equal(scrolled, 400, `${fromId} scrolls`);
      await startSampling(app);
      await open(label, id);
      await tall(id, selector);
      await app.waitFor(async () => (await framesSoFar(app)).filter((f) => f.screen === id).length > 2);
      const frames = (await framesSoFar(app)).filter((f) => f.screen === id);
      // From its first frame on, the new screen shows its top.
      assert.deepEqual(
        frames.filter((f) => f.top !== 0),
        [],
        `${fromId} → ${id}`,
      );
      assert.equal(await app.exec(`return document.querySelector("main").scrollTop`), 0, `${fromId} → ${id}`);
    }
  } finally {
    await app.stop();
  }
});
