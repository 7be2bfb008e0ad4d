// What the document really holds, as the board, the home screen and the
// automatic assignment read it: an entry left by a person deleted on another
// computer is a free slot, and an assignment inside its person's absence is
// shown as such, whichever way it came.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App } from "./lib/app.mjs";
import { writeDoc } from "./lib/ydoc.mjs";
import { addWeeks, blankParts, click, count, dialogSettled, mondayOf, openPlanning, text } from "./lib/ui_planning.mjs";


const brother = (id, firstName, lastName, extra = {}) => ({
  id, firstName, lastName, gender: "M", status: "elder", privileges: ["prayer"], active: true, updatedAt: 1, ...extra,
});

test("an entry of a deleted person is free everywhere, and an assignment inside an absence is flagged", async () => {
  const week = mondayOf();
  const dataDir = mkdtempSync(join(tmpdir(), "quorvel-board-truth-"));
  writeDoc(join(dataDir, "congregation.ydoc"), (d) => {
    d.getMap("people").set("bob", brother("bob", "Bob", "Arnaud"));
    // Away the whole of this week's midweek meeting, declared once he was assigned.
    d.getMap("people").set("jean", brother("jean", "Jean", "Dupont", {
      away: [{ from: addWeeks(week, -1), to: addWeeks(week, 1), meetings: "midweek", note: "vacances" }],
    }));
    d.getMap("programs").set(week, { weekOf: week, updatedAt: 1, midweek: { label: "", bibleReading: "", songs: [0, 0, 0], parts: blankParts } });
    const assignments = d.getMap("assignments");
    // The person this entry names was deleted on another computer.
    assignments.set(`${week}|mw.prayerOpen`, { personId: "gone", at: 1, by: "Autre" });
    assignments.set(`${week}|mw.prayerClose`, { personId: "jean", at: 1, by: "Autre", auto: true });
  });
  const app = await new App({ dataDir }).start();
  try {
    // Home: this week's programme counts 26 slots, the next three 14 each; only Jean's entry holds one.
    await app.waitFor(async () => (await text(app, "[data-testid=progress-free]")) === "67 parties encore libres");
    assert.equal(await text(app, "[data-testid=clashes] h2"), "1 attribution pendant une absence");
    assert.match(await text(app, `[data-testid=clashes] [data-clash="${week}|mw.prayerClose"]`), /Prière de conclusion : Jean Dupont \(absent : vacances\)$/);

    // Board: the deleted person's slot is free, Jean's chip carries the absence.
    await openPlanning(app, week);
    await app.waitFor(async () => (await text(app, '[data-slot="mw.prayerOpen"]')) === "À attribuer");
    assert.equal(await text(app, '[data-slot="mw.prayerClose"]'), "JDJean Dupontabsent : vacances");
    assert.equal(await app.exec(`return document.querySelector('[data-slot="mw.prayerClose"]').dataset.clash`), "absent : vacances");

    // The automatic assignment proposes somebody for the freed slot: Bob, the only one free.
    await click(app, "[data-auto]");
    await dialogSettled(app);
    await app.waitFor(async () => (await count(app, "[data-proposal]")) > 0);
    assert.equal(await count(app, `[data-proposal="${week}|mw.prayerOpen"]`), 1);
    const preview = await app.invoke("auto_assign", { req: { weeks: [week], overwrite: false, apply: false } });
    assert.equal(preview.ok, true, preview.error);
    assert.deepEqual(preview.value.filter((p) => p.key.endsWith("|mw.prayerOpen")), [{ key: `${week}|mw.prayerOpen`, personId: "bob" }]);
    await app.screenshot("board-truth-preview.png");
  } finally {
    await app.stop();
  }
});
