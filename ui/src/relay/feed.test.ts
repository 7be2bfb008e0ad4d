// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../domain/vocabulary";
import { buildPersonFeed, localTime, personNotices, type DocSnapshot } from "./feed";

// Local times are those of Paris, whatever the machine says.
vi.stubEnv("TZ", "Europe/Paris");

const NOW = Date.UTC(2026, 2, 2, 9, 0); // Monday 2 March 2026, 10:00 in Paris
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

function person(id: string, first: string, extra: Record<string, unknown> = {}) {
  return { id, firstName: first, lastName: "Martin", gender: "M", status: "publisher", privileges: [], active: true, ...extra };
}

function snapshot(change: (s: DocSnapshot & { [k: string]: never }) => void = () => {}): DocSnapshot {
  const s = {
    settings: { ...defaultSettings, name: "Centre" },
    people: {
      a: person("a", "Alain", { familyHead: true, familyId: "f1", away: [{ from: "2026-02-01", to: "2026-02-03" }, { from: "2026-03-20", to: "2026-03-22" }] }),
      b: person("b", "Bruno"),
      c: person("c", "Claire", { gender: "F", familyId: "f1", away: [{ from: "2026-04-01", to: "2026-04-02" }] }),
      d: person("d", "Denis", { familyId: "f1", active: false }),
    },
    programs: {
      "2026-03-02": {
        weekOf: "2026-03-02",
        updatedAt: 0,
        midweek: {
          label: "",
          bibleReading: "ÉSAÏE 1-2",
          songs: [],
          parts: [
            { n: 1, section: "treasures", kind: "talk", title: "Trésors", minutes: 10 },
            { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
            { n: 4, section: "ministry", kind: "student", title: "Engage la conversation", minutes: 3 },
            { n: 5, section: "ministry", kind: "student", title: "Discours", minutes: 5, maleOnly: true },
          ],
        },
        weekend: { talkTitle: "Un discours public", wtTitle: "Une étude" },
      },
      "2026-03-09": { weekOf: "2026-03-09", updatedAt: 0, event: "Assemblée régionale" },
    },
    assignments: {
      "2026-03-02|mw.chairman": { personId: "a", at: NOW - 5 * DAY, by: "" },
      "2026-03-02|mw.part.4": { personId: "a", at: NOW - HOUR, by: "" },
      "2026-03-02|mw.part.4.assistant": { personId: "b", at: NOW - HOUR, by: "" },
      "2026-03-02|mw.part.5": { personId: "b", at: NOW - HOUR, by: "" },
      "2026-03-02|we.speaker": { name: "Orateur invité", at: 0, by: "" },
      "2026-03-02|we.wtReader": { personId: "a", by: "" },
      "2026-03-09|mw.chairman": { personId: "a", at: 0, by: "" },
      "2026-03-09|du.mic1": { personId: "a", at: 0, by: "" },
      "2026-03-30|du.mic1": { personId: "a", at: 0, by: "" },
      "2026-05-18|du.mic1": { personId: "a", at: 0, by: "" },
      "2026-05-25|du.mic1": { personId: "a", at: 0, by: "" }, // the thirteenth week: left out
    },
    requests: {},
  };
  change(s as never);
  return s as unknown as DocSnapshot;
}

describe("buildPersonFeed", () => {
  it("lists the person's parts, the four weeks' programme, absences and family", () => {
    const feed = buildPersonFeed(snapshot(), "a", "2026-03-02", "2026-03-02", NOW);
    expect(Object.keys(feed)).toEqual(["v", "congregation", "generatedAt", "lang", "person", "meetings", "parts", "schedule", "away", "family", "requests"]);
    expect(feed).toMatchObject({ v: 1, congregation: "Centre", generatedAt: NOW, lang: "fr" });
    expect(feed.person).toEqual({ id: "a", firstName: "Alain", lastName: "Martin", gender: "M", familyHead: true });
    expect(feed.meetings).toEqual({ midweekDay: 3, midweekTime: "19:00", weekendDay: 7, weekendTime: "10:00" });
    expect(feed.parts).toEqual([
      { week: "2026-03-02", date: "2026-03-04", time: "19:00", meeting: "midweek", slot: "mw.chairman", label: "Président", assignedAt: NOW - 5 * DAY },
      {
        week: "2026-03-02",
        date: "2026-03-04",
        time: "19:00",
        meeting: "midweek",
        slot: "mw.part.4",
        label: "4. Engage la conversation",
        title: "Engage la conversation",
        minutes: 3,
        with: "Bruno Martin",
        role: "main",
        room: "main",
        assignedAt: NOW - HOUR,
      },
      { week: "2026-03-02", date: "2026-03-08", time: "10:00", meeting: "weekend", slot: "we.wtReader", label: "Lecteur Tour de Garde", title: "Une étude" },
      // The fifth week: a part, but no programme week.
      { week: "2026-03-30", date: "2026-04-05", time: "10:00", meeting: "duties", slot: "du.mic1", label: "Micro 1", assignedAt: 0 },
      { week: "2026-05-18", date: "2026-05-24", time: "10:00", meeting: "duties", slot: "du.mic1", label: "Micro 1", assignedAt: 0 },
    ]);
    expect(feed.schedule.map((w) => w.week)).toEqual(["2026-03-02", "2026-03-09", "2026-03-16", "2026-03-23"]);
    expect(feed.schedule[0]).toMatchObject({ bibleReading: "ÉSAÏE 1-2", talkTitle: "Un discours public" });
    expect(feed.schedule[0].rows.map((r) => `${r.label}=${r.who}`)).toEqual([
      "Président=Alain Martin",
      "4. Engage la conversation=Alain Martin",
      "Interlocuteur=Bruno Martin",
      "5. Discours=Bruno Martin",
      "Orateur=Orateur invité",
      "Lecteur Tour de Garde=Alain Martin",
    ]);
    expect(feed.schedule[0].rows[1]).toEqual({ meeting: "midweek", label: "4. Engage la conversation", who: "Alain Martin", title: "Engage la conversation" });
    expect(feed.schedule[1]).toEqual({ week: "2026-03-09", event: "Assemblée régionale", rows: [] });
    expect(feed.away).toEqual([{ from: "2026-03-20", to: "2026-03-22" }]);
    expect(feed.family).toEqual([{ id: "c", firstName: "Claire", away: [{ from: "2026-04-01", to: "2026-04-02" }] }]);
  });

  it("gives the assistant the student's part; a part for brothers only has no partner", () => {
    const feed = buildPersonFeed(snapshot(), "b", "2026-03-02", "2026-03-02", NOW);
    expect(feed.parts.map((p) => [p.slot, p.title, p.minutes, p.with, p.role, p.room])).toEqual([
      ["mw.part.4.assistant", "Engage la conversation", 3, "Alain Martin", "assistant", "main"],
      ["mw.part.5", "Discours", 5, undefined, undefined, "main"],
    ]);
    expect(feed.family).toEqual([]);
    // A student whose assistant slot is empty: "main" without a name.
    const alone = buildPersonFeed(snapshot((s) => delete (s.assignments as Record<string, unknown>)["2026-03-02|mw.part.4.assistant"]), "a", "2026-03-02", "2026-03-02", NOW);
    expect(alone.parts[1]).toMatchObject({ slot: "mw.part.4", role: "main" });
    expect(alone.parts[1].with).toBeUndefined();
  });

  it("keeps a part of today and drops one of yesterday", () => {
    const wed = buildPersonFeed(snapshot(), "a", "2026-03-04", "2026-03-02", NOW);
    expect(wed.parts[0].slot).toBe("mw.chairman");
    const thu = buildPersonFeed(snapshot(), "a", "2026-03-05", "2026-03-02", NOW);
    expect(thu.parts.map((p) => p.slot)).toEqual(["we.wtReader", "du.mic1", "du.mic1"]);
  });

  it.each([
    [undefined, "F", "fr", "Président"],
    [undefined, "E", "en", "Chairman"],
    ["es", "F", "es", "Presidente"],
    ["pt", "E", "pt", "Presidente"],
    ["de", "F", "de", "Vorsitzender"],
  ])("person language %s, congregation %s: feed in %s", (language, code, lang, label) => {
    const s = snapshot((x) => {
      (x.settings as { language: string }).language = code;
      if (language) (x.people as Record<string, Record<string, unknown>>).a.language = language;
    });
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    expect(feed.lang).toBe(lang);
    expect(feed.parts[0].label).toBe(label);
  });

  it("lists the 20 most recent current requests, with their clashes", () => {
    const s = snapshot((x) => {
      const requests = x.requests as Record<string, unknown>;
      for (let i = 0; i < 22; i++) {
        requests[`r${i}`] = { kind: "away", id: `r${i}`, from: "2026-03-04", to: "2026-03-08", for: ["a"], sender: "a", sentAt: i, status: "applied", receivedAt: i };
      }
      requests.old = { kind: "away", id: "old", from: "2026-02-01", to: "2026-02-02", for: ["a"], sender: "a", sentAt: 99, status: "applied", receivedAt: 0 };
      requests.other = { kind: "away", id: "other", from: "2026-03-04", to: "2026-03-04", for: ["b"], sender: "b", sentAt: 100, status: "pending", receivedAt: 0 };
      requests.free = { kind: "away", id: "free", from: "2026-03-16", to: "2026-03-17", for: ["a"], sender: "a", sentAt: 50, status: "pending", meetings: "midweek", receivedAt: 0 };
    });
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    expect(feed.requests.length).toBe(20);
    expect(feed.requests[0]).toEqual({ id: "free", status: "pending", from: "2026-03-16", to: "2026-03-17", meetings: "midweek", for: ["a"], sentAt: 50 });
    expect(feed.requests[1]).toEqual({ id: "r21", status: "applied", from: "2026-03-04", to: "2026-03-08", for: ["a"], sentAt: 21, clashes: 3 });
    expect(feed.requests.at(-1)!.id).toBe("r3");
  });
});

describe("personNotices", () => {
  const base = () =>
    snapshot((x) => {
      const a = x.assignments as unknown as Record<string, Record<string, unknown>>;
      // A part on Wednesday 11 March, assigned an hour ago.
      a["2026-03-09|mw.chairman"] = { personId: "a", at: NOW - HOUR, by: "" };
      (x.programs as Record<string, unknown>)["2026-03-09"] = { weekOf: "2026-03-09", updatedAt: 0 };
      delete a["2026-03-02|mw.chairman"];
      delete a["2026-03-02|mw.part.4"];
      delete a["2026-03-02|we.wtReader"];
      delete a["2026-03-09|du.mic1"];
      delete a["2026-03-30|du.mic1"];
      delete a["2026-05-18|du.mic1"];
    });

  it("takes the local time of a date", () => {
    expect(localTime("2026-03-11", "19:00")).toBe(Date.UTC(2026, 2, 11, 18, 0));
    expect(localTime("2026-07-01", "")).toBe(Date.UTC(2026, 5, 30, 22, 0));
  });

  it.each([
    ["fr", "Nouveau sujet : Président", "Dans une semaine : Président", "Demain : Président", "Mercredi 11 mars à 19:00"],
    ["en", "New assignment: Chairman", "In one week: Chairman", "Tomorrow: Chairman", "Wednesday, March 11 at 19:00"],
    ["es", "Nueva asignación: Presidente", "Dentro de una semana: Presidente", "Mañana: Presidente", "Miércoles, 11 de marzo a las 19:00"],
    ["pt", "Nova designação: Presidente", "Daqui a uma semana: Presidente", "Amanhã: Presidente", "Quarta-feira, 11 de março às 19:00"],
    ["de", "Neue Aufgabe: Vorsitzender", "In einer Woche: Vorsitzender", "Morgen: Vorsitzender", "Mittwoch, 11. März um 19:00"],
  ])("a new part and its reminders in %s", (lang, fresh, week, tomorrow, body) => {
    const s = base();
    (s.people.a as { language?: string }).language = lang;
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    const notices = personNotices(feed, s, NOW - DAY, NOW);
    const start = Date.UTC(2026, 2, 11, 18, 0);
    expect(notices).toEqual([
      { id: `new-2026-03-09-mw.chairman-${NOW - HOUR}`, at: NOW - HOUR, notice: { title: fresh, body, tag: "part-2026-03-09-mw.chairman" } },
      { id: "r7-2026-03-09-mw.chairman", at: start - 7 * DAY, notice: { title: week, body, tag: "part-2026-03-09-mw.chairman" } },
      { id: "r1-2026-03-09-mw.chairman", at: start - DAY, notice: { title: tomorrow, body, tag: "part-2026-03-09-mw.chairman" } },
    ]);
  });

  it.each([
    ["assigned three days ago", { at: NOW - 3 * DAY }, NOW - 10 * DAY],
    ["assigned before the invitation", { at: NOW - HOUR }, NOW],
    ["assigned less than a day before the meeting", { at: Date.UTC(2026, 2, 10, 19, 0) }, NOW - DAY],
  ])("no new-part notice for a part %s", (_name, change, createdAt) => {
    const s = base();
    Object.assign((s.assignments as Record<string, object>)["2026-03-09|mw.chairman"], change);
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    const now = Math.max(NOW, (change as { at: number }).at);
    expect(personNotices(feed, s, createdAt, now).map((n) => n.id.split("-")[0])).not.toContain("new");
  });

  it("a meeting six days away gives only the one-day reminder; a passed one gives none", () => {
    const s = base();
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    const sixDays = Date.UTC(2026, 2, 5, 18, 0);
    expect(personNotices(feed, s, NOW, sixDays).map((n) => n.id)).toEqual(["r1-2026-03-09-mw.chairman"]);
    expect(personNotices(feed, s, NOW, Date.UTC(2026, 2, 10, 19, 0))).toEqual([]);
  });

  it("the part's title follows its label unless the label holds it; the assistant's body names the student", () => {
    const s = snapshot();
    const feed = buildPersonFeed(s, "b", "2026-03-02", "2026-03-02", NOW);
    const notices = personNotices(feed, s, NOW - 10 * DAY, NOW - 6 * DAY);
    expect(notices.find((n) => n.id.startsWith("r1-2026-03-02-mw.part.4.assistant"))!.notice).toEqual({
      title: "Demain : Interlocuteur · Engage la conversation",
      body: "Mercredi 4 mars à 19:00 · avec Alain Martin",
      tag: "part-2026-03-02-mw.part.4.assistant",
    });
    expect(notices.find((n) => n.id.startsWith("r1-2026-03-02-mw.part.5"))!.notice.title).toBe("Demain : 5. Discours");
    const student = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    const own = personNotices(student, s, NOW - 10 * DAY, NOW - 6 * DAY).find((n) => n.id === "r1-2026-03-02-mw.part.4")!;
    expect(own.notice.body).toBe("Mercredi 4 mars à 19:00 · interlocuteur Bruno Martin");
  });

  it.each([
    ["fr", "applied", undefined, "Absence notée", "Du mercredi 11 mars au vendredi 13 mars"],
    ["en", "declined", NOW - HOUR, "Absence declined", "From Wednesday, March 11 to Friday, March 13"],
    ["de", "applied", NOW - HOUR, "Abwesenheit eingetragen", "Vom mittwoch, 11. märz bis freitag, 13. märz"],
    ["es", "declined", NOW - HOUR, "Ausencia rechazada", "Del miércoles, 11 de marzo al viernes, 13 de marzo"],
    ["pt", "applied", NOW - HOUR, "Ausência anotada", "De quarta-feira, 11 de março a sexta-feira, 13 de março"],
  ])("a decision in %s (%s)", (lang, status, decidedAt, title, body) => {
    const s = base();
    (s.people.a as { language?: string }).language = lang;
    (s.requests as Record<string, unknown>).q1 = {
      kind: "away", id: "q1", from: "2026-03-11", to: "2026-03-13", for: ["a"], sender: "a", sentAt: 0, status, receivedAt: NOW - 2 * HOUR, decidedAt,
    };
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    const notice = personNotices(feed, s, NOW, NOW).find((n) => n.id.startsWith("req-"));
    expect(notice).toEqual({ id: `req-q1-${status}`, at: decidedAt ?? NOW - 2 * HOUR, notice: { title, body, tag: "req-q1" } });
  });

  it("no notice for a pending request, another sender or an old decision; a family request names its people", () => {
    const s = base();
    const r = (id: string, extra: object) => ({ kind: "away", id, from: "2026-03-11", to: "2026-03-11", for: ["a"], sender: "a", sentAt: 0, status: "applied", receivedAt: NOW, ...extra });
    Object.assign(s.requests, {
      p: r("p", { status: "pending" }),
      o: r("o", { sender: "b" }),
      old: r("old", { decidedAt: NOW - 3 * DAY }),
      fam: r("fam", { for: ["a", "c", "gone"] }),
    });
    const feed = buildPersonFeed(s, "a", "2026-03-02", "2026-03-02", NOW);
    const reqs = personNotices(feed, s, NOW, NOW).filter((n) => n.id.startsWith("req-"));
    expect(reqs.map((n) => [n.id, n.notice.body])).toEqual([["req-fam-applied", "Du mercredi 11 mars au mercredi 11 mars (Alain, Claire, )"]]);
  });
});
