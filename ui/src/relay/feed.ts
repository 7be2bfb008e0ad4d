// What an invited person's phone shows: the person's feed and the notices due
// at given times. Pure functions of a plain snapshot of the document.

import type { Assignment, Away, Opt, Person, Week } from "../data/schema";
import { optList } from "../data/schema";
import { addWeeks } from "../domain/dates";
import { weekdayDate } from "../domain/print/dateTexts";
import { translator, type PrintLanguage, type TextTable } from "../domain/print/languages";
import {
  assigneeName,
  countClashes,
  meetingDate,
  meetingTime,
  personLanguage,
  slotLabelIn,
  slotTitle,
  type PrintSnapshot,
} from "../domain/print/readers";
import { assignmentKey, hasEvent, weekSlots, type Meeting, type Slot } from "../domain/slots";

export type DocSnapshot = PrintSnapshot;

export interface AwayRequest {
  kind: "away";
  id: string;
  from: string;
  to: string;
  meetings?: "all" | "midweek" | "weekend";
  note?: string;
  for: string[];
  sentAt: number;
  sender: string;
  status: "pending" | "applied" | "declined";
  receivedAt: number;
  decidedAt?: number;
  [key: string]: unknown;
}

export interface FeedPart {
  week: string;
  date: string;
  time: string;
  meeting: Meeting;
  slot: string;
  label: string;
  title?: string;
  minutes?: number;
  with?: string;
  role?: "assistant" | "main";
  room?: "aux" | "main";
  assignedAt?: number;
}

export interface FeedRow {
  meeting: Meeting;
  label: string;
  who: string;
  title?: string;
}

export interface FeedWeek {
  week: string;
  event?: string;
  bibleReading?: string;
  talkTitle?: string;
  rows: FeedRow[];
}

export interface PersonFeed {
  v: 1;
  congregation: string;
  generatedAt: number;
  lang: PrintLanguage;
  person: { id: string; firstName: string; lastName: string; gender: string; familyHead?: true };
  meetings: { midweekDay: number; midweekTime: string; weekendDay: number; weekendTime: string };
  parts: FeedPart[];
  schedule: FeedWeek[];
  away: Away[];
  family: { id: string; firstName: string; away: Away[] }[];
  requests: Record<string, unknown>[];
}

export interface Notice {
  id: string;
  at: number;
  notice: { title: string; body: string; tag: string };
}

export const feedWeeks = 12;
export const scheduleWeeks = 4;
const day = 86_400_000;
const freshness = 2 * day;

export const phoneTexts: TextTable = {
  fr: {
    newPart: "Nouveau sujet : {what}",
    inWeek: "Dans une semaine : {what}",
    tomorrow: "Demain : {what}",
    when: "{day} à {time}",
    withAssistant: " · avec {name}",
    withStudent: " · interlocuteur {name}",
    awayApplied: "Absence notée",
    awayDeclined: "Absence refusée",
    fromTo: "Du {from} au {to}",
  },
  en: {
    newPart: "New assignment: {what}",
    inWeek: "In one week: {what}",
    tomorrow: "Tomorrow: {what}",
    when: "{day} at {time}",
    withAssistant: " · with {name}",
    withStudent: " · householder {name}",
    awayApplied: "Absence noted",
    awayDeclined: "Absence declined",
    fromTo: "From {from} to {to}",
  },
  es: {
    newPart: "Nueva asignación: {what}",
    inWeek: "Dentro de una semana: {what}",
    tomorrow: "Mañana: {what}",
    when: "{day} a las {time}",
    withAssistant: " · con {name}",
    withStudent: " · ayudante {name}",
    awayApplied: "Ausencia anotada",
    awayDeclined: "Ausencia rechazada",
    fromTo: "Del {from} al {to}",
  },
  pt: {
    newPart: "Nova designação: {what}",
    inWeek: "Daqui a uma semana: {what}",
    tomorrow: "Amanhã: {what}",
    when: "{day} às {time}",
    withAssistant: " · com {name}",
    withStudent: " · ajudante {name}",
    awayApplied: "Ausência anotada",
    awayDeclined: "Ausência recusada",
    fromTo: "De {from} a {to}",
  },
  de: {
    newPart: "Neue Aufgabe: {what}",
    inWeek: "In einer Woche: {what}",
    tomorrow: "Morgen: {what}",
    when: "{day} um {time}",
    withAssistant: " · mit {name}",
    withStudent: " · Partner {name}",
    awayApplied: "Abwesenheit eingetragen",
    awayDeclined: "Abwesenheit abgelehnt",
    fromTo: "Vom {from} bis {to}",
  },
};

function own<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

/** Drops the keys whose value is undefined, keeping the order of the others. */
function defined<T extends object>(value: T): T {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) if (v !== undefined) out[k] = v;
  return out as T;
}

/** The instant of a date and an hh:mm time in this computer's time zone. */
export function localTime(date: string, time: string): number {
  const [y, m, d] = date.split("-").map(Number);
  const [hh, mm] = (time || "00:00").split(":").map(Number);
  return new Date(y, m - 1, d, hh || 0, mm || 0, 0, 0).getTime();
}

function currentAway(list: Opt<readonly Away[]>, today: string): Away[] {
  return optList(list).filter((a) => a && typeof a.to === "string" && a.to >= today);
}

const roomSlots = new Set(["bibleReading", "studentPart", "assistant"]);

interface WeekInfo {
  weekOf: string;
  week: Opt<Week>;
  event: boolean;
  slots: Slot[];
  assignments: (Assignment | undefined)[];
  names: string[];
}

// What every person's feed reads of the coming weeks, computed once per
// snapshot (a snapshot is never changed once taken): a run builds the feeds
// of every invited person from one snapshot.
const weekCache = new WeakMap<DocSnapshot, Map<string, { weeks: WeekInfo[]; rows: Map<string, FeedWeek[]> }>>();

function comingWeeks(snapshot: DocSnapshot, monday: string) {
  let bySnapshot = weekCache.get(snapshot);
  if (!bySnapshot) {
    bySnapshot = new Map();
    weekCache.set(snapshot, bySnapshot);
  }
  let entry = bySnapshot.get(monday);
  if (!entry) {
    const auxClass = snapshot.settings.auxClass === true;
    const weeks: WeekInfo[] = [];
    for (let i = 0; i < feedWeeks; i++) {
      const weekOf = addWeeks(monday, i);
      const week = own(snapshot.programs, weekOf) as Opt<Week>;
      const slots = weekSlots(week, auxClass);
      const assignments = slots.map((slot) => own(snapshot.assignments, assignmentKey(weekOf, slot.key)));
      weeks.push({ weekOf, week, event: hasEvent(week), slots, assignments, names: assignments.map((a) => assigneeName(snapshot, a)) });
    }
    entry = { weeks, rows: new Map() };
    bySnapshot.set(monday, entry);
  }
  return entry;
}

function scheduleIn(snapshot: DocSnapshot, monday: string, lang: PrintLanguage): FeedWeek[] {
  const entry = comingWeeks(snapshot, monday);
  let schedule = entry.rows.get(lang);
  if (!schedule) {
    schedule = entry.weeks.slice(0, scheduleWeeks).map((info) => {
      const rows: FeedRow[] = [];
      info.slots.forEach((slot, n) => {
        if (info.names[n] === "" || info.event) return;
        rows.push(
          defined({
            meeting: slot.meeting,
            label: slotLabelIn(slot, lang),
            who: info.names[n],
            title: slot.partN !== undefined ? slotTitle(info.week, slot).title : undefined,
          }),
        );
      });
      return defined({
        week: info.weekOf,
        event: info.event ? (info.week?.event as string) : undefined,
        bibleReading: info.week?.midweek?.bibleReading ?? undefined,
        talkTitle: info.week?.weekend?.talkTitle ?? undefined,
        rows,
      });
    });
    entry.rows.set(lang, schedule);
  }
  // Shared by the feeds of one language: feeds are only read and serialised.
  return schedule;
}

export function buildPersonFeed(snapshot: DocSnapshot, personId: string, today: string, monday: string, now: number = Date.now()): PersonFeed {
  const { settings, people } = snapshot;
  const person = people[personId] as Person;
  const lang = personLanguage(person, settings);
  const parts: FeedPart[] = [];
  for (const info of comingWeeks(snapshot, monday).weeks) {
    if (info.event) continue;
    const { weekOf, week, slots } = info;
    slots.forEach((slot, n) => {
      const assignment = info.assignments[n];
      if (assignment?.personId !== personId) return;
      const date = meetingDate(weekOf, settings, slot.meeting);
      if (date < today) return;
      const partnerIndex = slot.pairedWith
        ? slots.findIndex((s) => s.key === slot.pairedWith)
        : slots.findIndex((s) => s.pairedWith === slot.key);
      const partner = partnerIndex >= 0 ? slots[partnerIndex] : undefined;
      const withName = partner ? info.names[partnerIndex] : "";
      const titled = slotTitle(week, slot.pairedWith && partner ? partner : slot);
      parts.push(
        defined({
          week: weekOf,
          date,
          time: meetingTime(settings, slot.meeting),
          meeting: slot.meeting,
          slot: slot.key,
          label: slotLabelIn(slot, lang),
          title: titled.title,
          minutes: titled.minutes,
          with: withName !== "" ? withName : undefined,
          role: partner ? (slot.pairedWith ? "assistant" : "main") : undefined,
          room: slot.partN !== undefined && roomSlots.has(slot.privilege) ? (slot.aux ? "aux" : "main") : undefined,
          assignedAt: typeof assignment.at === "number" ? assignment.at : undefined,
        }),
      );
    });
  }
  const schedule = scheduleIn(snapshot, monday, lang);
  const family: PersonFeed["family"] = [];
  if (person.familyHead === true && person.familyId) {
    for (const [id, other] of Object.entries(people)) {
      if (id === personId || !other || other.familyId !== person.familyId || other.active !== true) continue;
      family.push({ id, firstName: other.firstName, away: currentAway(other.away, today) });
    }
  }
  const requests = (Object.entries(snapshot.requests) as [string, AwayRequest][])
    .filter(([, r]) => r && typeof r === "object" && r.sender === personId && typeof r.to === "string" && r.to >= today)
    .sort((a, b) => Number(b[1].sentAt) - Number(a[1].sentAt))
    .slice(0, 20)
    .map(([id, r]) => {
      const forIds = Array.isArray(r.for) ? r.for : [];
      const clashes = countClashes(snapshot, forIds, r.from, r.to, r.meetings ?? "all");
      return defined({
        id,
        status: r.status,
        from: r.from,
        to: r.to,
        meetings: r.meetings,
        note: r.note,
        for: r.for,
        sentAt: r.sentAt,
        clashes: clashes > 0 ? clashes : undefined,
      });
    });
  parts.sort((a, b) => {
    const ka = a.date + a.time;
    const kb = b.date + b.time;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  });
  return defined({
    v: 1,
    congregation: settings.name,
    generatedAt: now,
    lang,
    person: defined({
      id: personId,
      firstName: person.firstName,
      lastName: person.lastName,
      gender: person.gender,
      familyHead: person.familyHead === true ? (true as const) : undefined,
    }),
    meetings: {
      midweekDay: settings.midweekDay,
      midweekTime: settings.midweekTime,
      weekendDay: settings.weekendDay,
      weekendTime: settings.weekendTime,
    },
    parts,
    schedule,
    away: currentAway(person.away, today),
    family,
    requests,
  }) as PersonFeed;
}

export function personNotices(feed: PersonFeed, snapshot: DocSnapshot, createdAt: number, now: number): Notice[] {
  const lang = (feed.lang ?? "fr") as PrintLanguage;
  const t = translator(phoneTexts, lang);
  const parts: Notice[] = [];
  for (const part of feed.parts) {
    const start = localTime(part.date, part.time);
    const what = part.title && !part.label.includes(part.title) ? `${part.label} · ${part.title}` : part.label;
    let body = t("when", { day: weekdayDate(part.date, lang), time: part.time });
    if (part.with) body += t(part.role === "assistant" ? "withAssistant" : "withStudent", { name: part.with });
    const ref = `${part.week}-${part.slot}`;
    const tag = `part-${ref}`;
    const at = part.assignedAt;
    if (at !== undefined && at > createdAt && at > now - freshness && start - at > day) {
      parts.push({ id: `new-${ref}-${at}`, at, notice: { title: t("newPart", { what }), body, tag } });
    }
    for (const days of [7, 1]) {
      const due = start - days * day;
      if (due > now) {
        parts.push({
          id: `r${days}-${ref}`,
          at: due,
          notice: { title: t(days === 7 ? "inWeek" : "tomorrow", { what }), body, tag },
        });
      }
    }
  }
  const personId = feed.person.id;
  const dateIn = (date: string) => (lang === "en" ? weekdayDate(date, lang) : weekdayDate(date, lang).toLowerCase());
  for (const [id, r] of Object.entries(snapshot.requests) as [string, AwayRequest][]) {
    if (!r || typeof r !== "object" || r.sender !== personId || r.status === "pending") continue;
    const decided = typeof r.decidedAt === "number" ? r.decidedAt : r.receivedAt;
    if (!(decided >= now - freshness)) continue;
    let body = t("fromTo", { from: dateIn(r.from), to: dateIn(r.to) });
    const forIds = Array.isArray(r.for) ? r.for : [];
    if (forIds.length > 1) {
      body += ` (${forIds.map((p) => (Object.hasOwn(snapshot.people, p) ? (snapshot.people[p]?.firstName ?? "") : "")).join(", ")})`;
    }
    parts.push({
      id: `req-${id}-${r.status}`,
      at: decided,
      notice: { title: t(r.status === "applied" ? "awayApplied" : "awayDeclined"), body, tag: `req-${id}` },
    });
  }
  // Array.prototype.sort is stable: equal times keep the build order.
  return parts.sort((a, b) => a.at - b.at);
}
