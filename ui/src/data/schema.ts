// Records of the shared document. Every value is a plain value replaced whole;
// an optional field is absent when its key is missing or holds undefined or
// null, and readers treat the three alike.

import type { Appointment, MeetingScope, Need, Pioneer, Privilege, Section, Status, StudentType } from "../domain/vocabulary";

// `merges` holds the notices of recent merges: the native side writes it and
// tells the page what concerns this computer; no screen reads it.
export const rootMaps = ["people", "programs", "assignments", "settings", "relay", "invites", "requests", "decisions", "merges"] as const;
export type RootMap = (typeof rootMaps)[number];

/** An optional field as stored: missing, undefined or null all mean absent. */
export type Opt<T> = T | null | undefined;

export function isAbsent(value: unknown): value is null | undefined {
  return value === undefined || value === null;
}

/** Deep equality where a missing key, undefined and null are one and the same. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (isAbsent(a) || isAbsent(b)) return isAbsent(a) && isAbsent(b);
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((v, i) => sameValue(v, b[i]));
  }
  if (typeof a === "object" && typeof b === "object") {
    const ra = a as Record<string, unknown>;
    const rb = b as Record<string, unknown>;
    const keys = new Set([...Object.keys(ra), ...Object.keys(rb)]);
    for (const k of keys) if (!sameValue(ra[k], rb[k])) return false;
    return true;
  }
  return a === b;
}

/** The stored value, or undefined when absent. */
export function opt<T>(value: Opt<T>): T | undefined {
  return isAbsent(value) ? undefined : value;
}

/** A list field: absent counts as empty; a stored non-list is no list. */
export function optList<T>(value: Opt<readonly T[]>): readonly T[] {
  return Array.isArray(value) ? value : [];
}

export interface Away {
  from: string;
  to: string;
  meetings?: Opt<MeetingScope>;
  note?: Opt<string>;
}

export interface Outgoing {
  date: string;
  congregation: string;
  talk?: Opt<number>;
}

export interface EmergencyContact {
  name: string;
  relation?: Opt<string>;
  phone?: Opt<string>;
}

export interface Person {
  id: string;
  firstName: string;
  lastName: string;
  gender: "M" | "F";
  status: Status;
  privileges: Privilege[];
  active: boolean;
  leftReason?: Opt<"inactive" | "moved" | "removed">;
  away?: Opt<Away[]>;
  outgoing?: Opt<Outgoing[]>;
  studentTypes?: Opt<StudentType[]>;
  room?: Opt<"main" | "aux">;
  familyId?: Opt<string>;
  familyHead?: Opt<boolean>;
  needs?: Opt<Need[]>;
  roles?: Opt<Appointment[]>;
  pioneer?: Opt<Pioneer>;
  pioneerMonths?: Opt<string[]>;
  appAccess?: Opt<boolean>;
  language?: Opt<"fr" | "en" | "es" | "pt" | "de">;
  birth?: Opt<string>;
  baptism?: Opt<string>;
  anointed?: Opt<boolean>;
  group?: Opt<string>;
  phone?: Opt<string>;
  homePhone?: Opt<string>;
  email?: Opt<string>;
  address?: Opt<string>;
  emergency?: Opt<EmergencyContact[]>;
  talks?: Opt<number[]>;
  notes?: Opt<string>;
  updatedAt?: number;
  // Writers keep fields they do not know.
  [key: string]: unknown;
}

/**
 * How a text names a field of a record, article included, with what its
 * participle agrees with: "le mobile a aussi été modifié", "les notes ont
 * aussi été modifiées".
 */
export interface FieldLabel {
  name: string;
  feminine?: true;
  plural?: true;
}

/** Every field of a person that the user can change, named as the editor shows it. */
export const personFieldLabels: Readonly<Record<string, FieldLabel>> = {
  firstName: { name: "le prénom" },
  lastName: { name: "le nom" },
  gender: { name: "le sexe" },
  status: { name: "le statut" },
  privileges: { name: "les attributions", feminine: true, plural: true },
  active: { name: "l’état actif" },
  leftReason: { name: "la raison de l’inactivité", feminine: true },
  away: { name: "les absences", feminine: true, plural: true },
  outgoing: { name: "les discours à l’extérieur", plural: true },
  studentTypes: { name: "les exposés d’élève", plural: true },
  room: { name: "la salle", feminine: true },
  familyId: { name: "la famille", feminine: true },
  familyHead: { name: "le chef de famille" },
  needs: { name: "les besoins particuliers", plural: true },
  roles: { name: "les responsabilités dans l’assemblée", feminine: true, plural: true },
  pioneer: { name: "le service de pionnier" },
  pioneerMonths: { name: "les mois de pionnier auxiliaire", plural: true },
  appAccess: { name: "l’accès à l’app" },
  language: { name: "la langue de l’app et des rappels", feminine: true },
  birth: { name: "la date de naissance", feminine: true },
  baptism: { name: "la date de baptême", feminine: true },
  anointed: { name: "la mention « Oint »", feminine: true },
  group: { name: "le groupe de prédication" },
  phone: { name: "le mobile" },
  homePhone: { name: "le fixe" },
  email: { name: "l’e-mail" },
  address: { name: "l’adresse", feminine: true },
  emergency: { name: "les contacts en cas d’urgence", plural: true },
  talks: { name: "les discours publics", plural: true },
  notes: { name: "les notes", feminine: true, plural: true },
};

/** Every field of a week's programme, by its path ("weekend.talkTitle"). */
export const weekFieldLabels: Readonly<Record<string, FieldLabel>> = {
  event: { name: "le nom de la semaine spéciale" },
  midweek: { name: "le programme de la réunion de semaine" },
  "midweek.label": { name: "l’intitulé de la semaine" },
  "midweek.bibleReading": { name: "la lecture de la Bible", feminine: true },
  "midweek.songs": { name: "les cantiques de la réunion de semaine", plural: true },
  "midweek.parts": { name: "les parties de la réunion de semaine", feminine: true, plural: true },
  "midweek.source": { name: "l’origine du programme de semaine", feminine: true },
  weekend: { name: "le programme du week-end" },
  "weekend.talkTitle": { name: "le titre du discours public" },
  "weekend.wtTitle": { name: "le titre de l’étude de la Tour de Garde" },
  "weekend.wtSong": { name: "le cantique de la Tour de Garde" },
  "weekend.visitingSpeaker": { name: "l’orateur invité" },
  "weekend.source": { name: "l’origine du programme du week-end", feminine: true },
};

/** The fields of an assignment entry. */
export const assignmentFieldLabels: Readonly<Record<string, FieldLabel>> = {
  personId: { name: "la personne attribuée", feminine: true },
  name: { name: "le nom saisi" },
};

export type PartKind = "talk" | "gems" | "reading" | "student" | "discussion" | "living" | "cbs";

export interface Part {
  n: number;
  section: Section;
  kind: PartKind | string;
  title: string;
  minutes: number;
  detail?: Opt<string>;
  maleOnly?: Opt<boolean>;
}

export interface Midweek {
  label: string;
  bibleReading: string;
  songs: number[];
  parts: Part[];
  source?: Opt<string>;
}

export interface Weekend {
  talkTitle?: Opt<string>;
  wtTitle?: Opt<string>;
  wtSong?: Opt<number>;
  visitingSpeaker?: unknown;
  source?: Opt<string>;
  [key: string]: unknown;
}

export interface Week {
  weekOf: string;
  updatedAt: number;
  event?: Opt<string>;
  midweek?: Opt<Midweek>;
  weekend?: Opt<Weekend>;
  [key: string]: unknown;
}

export interface Assignment {
  personId?: Opt<string>;
  name?: Opt<string>;
  at: number;
  by: string;
  auto?: Opt<boolean>;
}

/** The midweek stored when the user types the programme by hand. */
export function blankMidweek(): Midweek {
  return {
    label: "",
    bibleReading: "",
    songs: [0, 0, 0],
    parts: [
      { n: 1, section: "treasures", kind: "talk", title: "Discours", minutes: 10 },
      { n: 2, section: "treasures", kind: "gems", title: "Perles spirituelles", minutes: 10 },
      { n: 3, section: "treasures", kind: "reading", title: "Lecture de la Bible", minutes: 4 },
      { n: 4, section: "apply", kind: "student", title: "Exposé", minutes: 3 },
      { n: 5, section: "apply", kind: "student", title: "Exposé", minutes: 4 },
      { n: 6, section: "apply", kind: "student", title: "Exposé", minutes: 5 },
      { n: 7, section: "living", kind: "living", title: "Partie locale", minutes: 15 },
      { n: 8, section: "living", kind: "cbs", title: "Étude biblique de l’assemblée", minutes: 30 },
    ],
  };
}

/** A new 16-character lower-case hexadecimal id. */
export function newId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") {
    return c.randomUUID().replace(/-/g, "").slice(0, 16);
  }
  return (Math.random().toString(36).slice(2) + Date.now().toString(36)).slice(0, 16);
}
