// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { AutoState, SyncStatus } from "../bridge/types";
import { blankMidweek, type Assignment, type Midweek, type Person, type Week } from "../data/schema";
import {
  assigneeOf,
  automationLine,
  comingWeekText,
  comingWeeks,
  greeting,
  itemTone,
  keySlotLabel,
  keySlots,
  progressSummary,
  sharingLine,
} from "./home";
import { weekSlots } from "./slots";

const W = "2025-03-10";

const imported: Midweek = {
  label: "10-16 MARS",
  bibleReading: "ÉSAÏE 1-2",
  songs: [11, 22, 33],
  source: "mwb_202503",
  parts: [
    { n: 1, section: "treasures", kind: "talk", title: "Un discours", minutes: 10 },
    { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
    { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
    { n: 4, section: "apply", kind: "student", title: "Engage la conversation", minutes: 3 },
    { n: 5, section: "apply", kind: "student", title: "Entretiens l’intérêt", minutes: 4 },
    { n: 6, section: "apply", kind: "student", title: "Discours", minutes: 5, maleOnly: true },
    { n: 7, section: "living", kind: "living", title: "Besoins locaux", minutes: 15 },
    { n: 8, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
  ],
};

const week = (extra: Partial<Week> = {}, weekOf = W): Week => ({ weekOf, updatedAt: 1, ...extra });

describe("greeting", () => {
  it.each([
    [0, "Bonjour"],
    [11, "Bonjour"],
    [12, "Bon après-midi"],
    [17, "Bon après-midi"],
    [18, "Bonsoir"],
    [23, "Bonsoir"],
  ])("at %i h: %s", (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });

  it("follows the local clock minute by minute around noon", () => {
    expect(greeting(new Date(2025, 2, 10, 11, 59).getHours())).toBe("Bonjour");
    expect(greeting(new Date(2025, 2, 10, 12, 0).getHours())).toBe("Bon après-midi");
  });
});

describe("coming weeks", () => {
  it.each([
    ["2025-03-10", ["2025-03-10", "2025-03-17", "2025-03-24", "2025-03-31", "2025-04-07", "2025-04-14"]],
    ["2025-12-22", ["2025-12-22", "2025-12-29", "2026-01-05", "2026-01-12", "2026-01-19", "2026-01-26"]],
  ])("from %s", (from, weeks) => {
    expect(comingWeeks(from)).toEqual(weeks);
  });

  it.each([
    ["no entry", undefined, "En attente du cahier"],
    ["entry without midweek", week({ weekend: { wtTitle: "X" } }), "En attente du cahier"],
    ["typed by hand", week({ midweek: blankMidweek() }), ""],
    ["imported", week({ midweek: imported }), "ÉSAÏE 1-2"],
    ["event", week({ event: "Mémorial", midweek: imported }), "Mémorial"],
    ["empty event", week({ event: "", midweek: imported }), "ÉSAÏE 1-2"],
  ])("row text, %s", (_name, program, text) => {
    expect(comingWeekText(program, true)).toBe(text);
    // A build that fetches nothing itself waits for nothing: it names the import.
    expect(comingWeekText(program, false)).toBe(text === "En attente du cahier" ? "À importer avec « Importer un EPUB »" : text);
  });
});

describe("key slots", () => {
  const keys = (program: Week | undefined, aux = false) => keySlots(program, aux).map((s) => s.key);
  it.each([
    ["no programme", undefined, false, ["mw.chairman", "we.chairman", "we.speaker", "we.wtConductor"]],
    [
      "imported week",
      week({ midweek: imported }),
      false,
      ["mw.chairman", "mw.part.1", "mw.part.3", "mw.part.8", "we.chairman", "we.speaker", "we.wtConductor"],
    ],
    [
      "imported week, auxiliary class adds nothing",
      week({ midweek: imported }),
      true,
      ["mw.chairman", "mw.part.1", "mw.part.3", "mw.part.8", "we.chairman", "we.speaker", "we.wtConductor"],
    ],
    ["event week", week({ event: "Mémorial", midweek: imported }), false, []],
  ] as const)("%s", (_name, program, aux, expected) => {
    expect(keys(program, aux)).toEqual(expected);
  });

  it.each([
    ["mw.chairman", "Président"],
    ["mw.part.1", "Un discours"],
    ["mw.part.3", "Lecture de la Bible"],
    ["mw.part.8", "Étude biblique de l’assemblée"],
    ["we.chairman", "Week-end · Président"],
    ["we.speaker", "Week-end · Orateur"],
    ["we.wtConductor", "Week-end · Conducteur Tour de Garde"],
  ])("label of %s", (key, label) => {
    const slot = weekSlots(week({ midweek: imported })).find((s) => s.key === key)!;
    expect(keySlotLabel(slot)).toBe(label);
  });

  const people: Record<string, Person> = {
    p1: { id: "p1", firstName: "Élise", lastName: "Martin", updatedAt: 1 } as Person,
  };
  const at = { at: 1, by: "d" };
  it.each([
    ["a person", { personId: "p1", ...at }, "Élise Martin", true],
    ["a free-text name", { name: "Frère Invité", ...at }, "Frère Invité", false],
    ["a person gone, with a name", { personId: "gone", name: "Ancien", ...at }, "Ancien", false],
    ["a person gone", { personId: "gone", ...at }, undefined, false],
    ["nothing", undefined, undefined, false],
  ] as const)("assignee of %s", (_name, entry, text, hasPerson) => {
    const slot = weekSlots(undefined)[0];
    const assignments: Record<string, Assignment> = entry ? { [`${W}|mw.chairman`]: entry as Assignment } : {};
    const got = assigneeOf(W, slot, assignments, people);
    expect(got.text).toBe(text);
    expect(got.person !== undefined).toBe(hasPerson);
  });
});

describe("four-week progress", () => {
  const weeks = comingWeeks(W, 4);
  const programs = Object.fromEntries(weeks.map((w) => [w, week({ midweek: blankMidweek() }, w)]));
  // The first n slots of a week's list filled.
  function fill(counts: number[]): Record<string, Assignment> {
    const out: Record<string, Assignment> = {};
    weeks.forEach((w, i) => {
      for (const slot of weekSlots(programs[w]).slice(0, counts[i])) out[`${w}|${slot.key}`] = { personId: "p", at: 1, by: "d" };
    });
    return out;
  }

  it.each([
    ["three at 20/26 and one full", [20, 20, 20, 26], 86, 104, 83, 18],
    ["a half rounds up", [13, 0, 0, 0], 13, 104, 13, 91],
    ["nothing done", [0, 0, 0, 0], 0, 104, 0, 104],
    ["all done", [26, 26, 26, 26], 104, 104, 100, 0],
    ["just under a half", [1, 0, 0, 0], 1, 104, 1, 103],
  ])("%s", (_name, counts, done, total, percent, free) => {
    const s = progressSummary(weeks, programs, fill(counts), { p: {} }, false);
    expect(s).toEqual({ done, total, value: done / total, percent, free });
  });

  it("mixes programme-less and event weeks, and counts nothing of the fifth week", () => {
    const mixed = { [weeks[1]]: week({ event: "Assemblée" }, weeks[1]) };
    const beyond = { [`2025-04-07|du.av`]: { personId: "p", at: 1, by: "d" } };
    // 14 + 6 + 14 + 14 with the auxiliary class off, 15 + 6 + 15 + 15 with it on.
    expect(progressSummary(weeks, mixed, beyond, { p: {} }, false)).toMatchObject({ done: 0, total: 48, percent: 0 });
    expect(progressSummary(weeks, mixed, beyond, { p: {} }, true)).toMatchObject({ total: 51 });
  });

  it("without any week the ring stays empty", () => {
    expect(progressSummary([], {}, {}, {}, false)).toEqual({ done: 0, total: 0, value: 0, percent: 0, free: 0 });
  });
});

describe("automation and sharing lines", () => {
  const now = Date.UTC(2025, 2, 10, 12);
  const auto = (extra: Partial<AutoState>): AutoState =>
    ({ running: false, lastRun: null, nextRun: null, items: [], log: [], config: { enabled: false }, language: "F", ...extra }) as AutoState;
  it.each([
    ["absent", undefined, "En pause : les fichiers ne sont plus téléchargés."],
    ["paused", auto({}), "En pause : les fichiers ne sont plus téléchargés."],
    [
      "enabled, never run",
      auto({ config: { enabled: true } }),
      "Dernière vérification : jamais. Les nouveaux cahiers et Tour de Garde sont téléchargés et importés d’eux-mêmes.",
    ],
    [
      "enabled, run 2 h ago",
      auto({ config: { enabled: true }, lastRun: now - 2 * 3600_000 }),
      "Dernière vérification : il y a 2 h. Les nouveaux cahiers et Tour de Garde sont téléchargés et importés d’eux-mêmes.",
    ],
    ["running", auto({ running: true, config: { enabled: false } }), "Vérification de publications.example en cours…"],
    [
      "enabled, the last check had a failure",
      auto({ config: { enabled: true }, lastRun: now - 2 * 3600_000, items: [{ status: "error" }, { status: "ok" }] as never[] }),
      "Dernière vérification : il y a 2 h, 1 erreur, voir le journal des publications.",
    ],
    [
      "enabled, the source not configured",
      auto({ config: { enabled: true }, sourceConfigured: false, nextRun: now + 3600_000 }),
      "Cette version de TVL a été construite sans l’adresse des publications : aucune vérification automatique n’a lieu. « Importer un EPUB » fonctionne normalement.",
    ],
    [
      "paused, the source not configured",
      auto({ config: { enabled: false }, sourceConfigured: false }),
      "Cette version de TVL a été construite sans l’adresse des publications : aucune vérification automatique n’a lieu. « Importer un EPUB » fonctionne normalement.",
    ],
  ])("automation %s", (_name, state, line) => {
    expect(automationLine(state, now)).toBe(line);
  });

  it.each([
    ["waiting", "waiting"],
    ["error", "error"],
    ["done", "ok"],
    ["imported", "ok"],
    [undefined, "ok"],
  ])("pill of status %s", (status, tone) => {
    expect(itemTone(status)).toBe(tone);
  });

  const sync = (extra: Partial<SyncStatus>): SyncStatus =>
    ({ configured: false, folder: null, name: null, devices: [], lastPush: null, lastPull: null, pending: false, error: null, keyProtected: null, runningSince: null, ...extra }) as SyncStatus;
  it.each([
    ["absent", undefined, "Pas encore partagé. Un dossier iCloud, Dropbox ou OneDrive suffit, sans serveur."],
    ["not configured", sync({ name: "X" }), "Pas encore partagé. Un dossier iCloud, Dropbox ou OneDrive suffit, sans serveur."],
    [
      "configured",
      sync({ configured: true, name: "Harvelin", devices: [{}, {}] as never[], lastPull: now - 5 * 60_000 }),
      "2 appareils dans « Harvelin » · dernière réception il y a 5 min",
    ],
    [
      "configured alone",
      sync({ configured: true, name: "Harvelin", devices: [{}] as never[], lastPull: now - 5 * 60_000 }),
      "1 appareil dans « Harvelin » · dernière réception il y a 5 min",
    ],
  ])("sharing %s", (_name, status, line) => {
    expect(sharingLine(status, now)).toBe(line);
  });
});
