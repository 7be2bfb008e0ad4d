// What the native side tells after a merge that concerns this computer: a
// field changed on two computers at once whose value here was dropped, a
// deletion met by an edit made elsewhere (the record or element is kept), or
// one newcomer added on two computers. The notices as they arrive, and their
// texts.

import {
  assignmentFieldLabels,
  personFieldLabels,
  weekFieldLabels,
  type FieldLabel,
  type Person,
  type Week,
} from "../data/schema";
import { dateSpan, longDate } from "./dates";
import { keySlotLabel } from "./home";
import { printLanguages } from "./print/languages";
import { parseAssignmentKey, weekSlots } from "./slots";
import {
  appointmentLabels,
  needLabels,
  personName,
  pioneerLabels,
  privilegeLabels,
  statusLabels,
  studentTypeLabels,
} from "./vocabulary";

/** Which side of a deletion met by an edit this computer was on. */
export type MergeSide = "deleted-here" | "edited-here";

export interface MergeNotice {
  /** Missing for a field whose value here was dropped. */
  kind?: "deleted" | "double";
  map: string;
  key: string;
  /**
   * The field's path inside the record ("phone", "weekend.talkTitle"); for a
   * deletion, the list's path whose element is kept ("away"), or empty for
   * the whole record.
   */
  field: string;
  /** The value kept; for a list element, the element. */
  kept: unknown;
  at: number;
  /** For a deletion: whether this computer deleted or edited. */
  side?: MergeSide;
  /** For a newcomer added twice: the other record's key. */
  otherKey?: string;
}

/** The well-formed notices of a payload; anything else in it is left out. */
export function readMergeNotices(payload: unknown): MergeNotice[] {
  if (!Array.isArray(payload)) return [];
  const out: MergeNotice[] = [];
  for (const item of payload) {
    if (!item || typeof item !== "object") continue;
    const { kind, map, key, field, kept, at, side, otherKey } = item as Record<string, unknown>;
    if (typeof map !== "string" || typeof key !== "string") continue;
    const notice: MergeNotice = {
      map,
      key,
      field: typeof field === "string" ? field : "",
      kept,
      at: typeof at === "number" && Number.isFinite(at) ? at : 0,
    };
    if (kind === "deleted") {
      // Without its side the text would say the wrong computer deleted.
      if (side !== "deleted-here" && side !== "edited-here") continue;
      notice.kind = kind;
      notice.side = side;
    } else if (kind === "double") {
      notice.kind = kind;
      if (typeof otherKey === "string") notice.otherKey = otherKey;
    } else if (kind !== undefined && kind !== "field") {
      // A kind this page cannot word.
      continue;
    }
    out.push(notice);
  }
  return out;
}

/** One notice told twice (held at start and sent again) has one identity. */
export function mergeNoticeId(notice: MergeNotice): string {
  // Both computers may find the same double: one notice, whichever record it names first.
  if (notice.kind === "double") return JSON.stringify(["double", notice.map, ...[notice.key, notice.otherKey ?? ""].sort()]);
  return JSON.stringify([notice.kind ?? "field", notice.side ?? "", notice.map, notice.key, notice.field, notice.at, notice.kept ?? null]);
}

/** What the texts read from the document as it is now. */
export interface NoticeDocument {
  people: Readonly<Record<string, Person>>;
  programs: Readonly<Record<string, Week>>;
  auxClass: boolean;
}

/** Longest kept value shown, in characters; a longer one ends with "…". */
export const keptLength = 60;

const wholeRecord: Record<string, FieldLabel> = {
  people: { name: "la fiche", feminine: true },
  programs: { name: "le programme de la semaine" },
  assignments: { name: "l’attribution", feminine: true },
};

const fieldTables: Record<string, Readonly<Record<string, FieldLabel>>> = {
  people: personFieldLabels,
  programs: weekFieldLabels,
  assignments: assignmentFieldLabels,
};

/** The label of a path, or of its nearest parent that has one ("away.2" → the absences). */
export function fieldLabel(map: string, field: string): FieldLabel {
  if (field === "") return wholeRecord[map] ?? { name: "la valeur", feminine: true };
  const table = fieldTables[map] ?? {};
  const parts = field.split(".");
  for (let n = parts.length; n > 0; n--) {
    const path = parts.slice(0, n).join(".");
    if (Object.hasOwn(table, path)) return table[path];
  }
  return { name: `le champ « ${field} »` };
}

function own<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

function weekTitle(weekOf: string): string {
  return `Semaine du ${longDate(weekOf) || weekOf}`;
}

function recordTitle(notice: MergeNotice, doc: NoticeDocument): string {
  switch (notice.map) {
    case "people": {
      const name = personName(own(doc.people, notice.key)).trim();
      return name !== "" ? name : "Une personne supprimée";
    }
    case "programs":
      return weekTitle(notice.key);
    case "assignments": {
      const { weekOf, slot } = parseAssignmentKey(notice.key);
      const found = weekSlots(own(doc.programs, weekOf), doc.auxClass).find((s) => s.key === slot);
      return `${weekTitle(weekOf)} · ${found ? keySlotLabel(found) : slot}`;
    }
    case "settings":
      return "Réglages";
    default:
      return notice.key;
  }
}

const valueLabels: Record<string, Readonly<Record<string, string>>> = {
  gender: { M: "Frère", F: "Sœur" },
  status: statusLabels,
  pioneer: pioneerLabels,
  leftReason: { inactive: "Inactif", moved: "A déménagé", removed: "Retiré" },
  room: { main: "Salle principale seulement", aux: "Classe auxiliaire seulement" },
  language: Object.fromEntries(printLanguages.map((l) => [l.code, l.name])),
  privileges: privilegeLabels,
  needs: needLabels,
  studentTypes: studentTypeLabels,
  roles: appointmentLabels,
};

const dateFields = new Set(["birth", "baptism"]);

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A list element or a record as a few words. */
function itemText(item: unknown, field: string): string {
  if (typeof item === "string") return valueLabels[field]?.[item] ?? item;
  if (typeof item === "number" || typeof item === "boolean") return plainText(item);
  if (!item || typeof item !== "object") return "";
  const o = item as Record<string, unknown>;
  if (field === "away") return `${longDate(text(o.from))} → ${longDate(text(o.to))}`;
  if (field === "outgoing") return `${longDate(text(o.date))} ${text(o.congregation)}`.trim();
  if (field === "emergency") return text(o.name);
  if (field === "parts") return text(o.title);
  if (field === "midweek") return text(o.bibleReading) || text(o.label);
  if (field === "weekend") return text(o.talkTitle) || text(o.wtTitle);
  return Object.values(o)
    .filter((v) => typeof v === "string" && v !== "")
    .join(" ");
}

function plainText(value: unknown): string {
  if (typeof value === "boolean") return value ? "oui" : "non";
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "";
  return "";
}

/** The kept value as shown: people by name, keys by label, lists as a short line; empty when nothing is kept. */
export function keptText(notice: MergeNotice, doc: NoticeDocument): string {
  const { kept } = notice;
  // The last piece of the path that is not a list index names the kind of value.
  const pieces = notice.field.split(".").filter((p) => p !== "" && !/^\d+$/.test(p));
  const last = pieces[pieces.length - 1] ?? "";
  let shown: string;
  if (kept === undefined || kept === null) shown = "";
  else if (notice.map === "assignments" && last === "personId" && typeof kept === "string") {
    const person = own(doc.people, kept);
    shown = person ? personName(person) : "une personne supprimée";
  } else if (notice.map === "people" && last === "familyId" && typeof kept === "string") {
    const member = Object.values(doc.people).find((p) => p && p.familyId === kept && p.id !== notice.key);
    shown = member ? `famille ${text(member.lastName)}`.trim() : kept;
  } else if (typeof kept === "string") shown = dateFields.has(last) ? longDate(kept) || kept : (valueLabels[last]?.[kept] ?? kept);
  else if (Array.isArray(kept)) shown = kept.map((item) => itemText(item, last)).filter((t) => t !== "").join(", ");
  else if (typeof kept === "object") shown = itemText(kept, last);
  else shown = plainText(kept);
  return shorten(shown.replace(/\s+/g, " ").trim(), keptLength);
}

/** At most `max` characters, whole code points, the cut marked with "…". */
export function shorten(value: string, max: number): string {
  const points = [...value];
  if (points.length <= max) return value;
  return `${points.slice(0, max - 1).join("").trimEnd()}…`;
}

export function mergeNoticeText(notice: MergeNotice, doc: NoticeDocument): string {
  if (notice.kind === "deleted") return deletedText(notice, doc);
  if (notice.kind === "double") return doubleText(notice, doc);
  return fieldText(notice, doc);
}

function fieldText(notice: MergeNotice, doc: NoticeDocument): string {
  const label = fieldLabel(notice.map, notice.field);
  const verb = label.plural ? "ont" : "a";
  const participle = `modifié${label.feminine ? "e" : ""}${label.plural ? "s" : ""}`;
  const kept = keptText(notice, doc);
  const keptPart = kept === "" ? "la valeur gardée est vide" : `la valeur gardée est « ${kept} »`;
  return `${recordTitle(notice, doc)} : ${label.name} ${verb} aussi été ${participle} sur un autre ordinateur ; ${keptPart}.`;
}

/** A participle agreeing with what it says of. */
function agreeing(participle: string, label: FieldLabel): string {
  return `${participle}${label.feminine ? "e" : ""}${label.plural ? "s" : ""}`;
}

/** "de" joined to a label's article: "les absences" → "des absences". */
function ofLabel(name: string): string {
  if (name.startsWith("les ")) return `des ${name.slice(4)}`;
  if (name.startsWith("le ")) return `du ${name.slice(3)}`;
  return `de ${name}`;
}

function words(value: string): string {
  return shorten(value.replace(/\s+/g, " ").trim(), keptLength);
}

/** A list element named in words: an absence by its dates, a contact by name, a part by its title. */
function elementLabel(notice: MergeNotice): FieldLabel {
  const pieces = notice.field.split(".").filter((p) => p !== "" && !/^\d+$/.test(p));
  const path = pieces.join(".");
  const item = notice.kept;
  const o = item && typeof item === "object" && !Array.isArray(item) ? (item as Record<string, unknown>) : {};
  if (notice.map === "people" && path === "away") {
    const span = dateSpan(text(o.from), text(o.to));
    return { name: span !== "" ? `l’absence ${span}` : "une absence", feminine: true };
  }
  if (notice.map === "people" && path === "outgoing") {
    const day = dateSpan(text(o.date), text(o.date));
    const congregation = words(text(o.congregation));
    return { name: `le discours à l’extérieur${day !== "" ? ` ${day}` : ""}${congregation !== "" ? ` (${congregation})` : ""}` };
  }
  if (notice.map === "people" && path === "emergency") {
    const name = words(text(o.name));
    return { name: name !== "" ? `le contact en cas d’urgence ${name}` : "un contact en cas d’urgence" };
  }
  if (notice.map === "programs" && path === "midweek.parts") {
    const title = words(text(o.title));
    return { name: title !== "" ? `la partie « ${title} »` : "une partie", feminine: true };
  }
  const list = ofLabel(fieldLabel(notice.map, path).name);
  const shown = words(itemText(item, pieces[pieces.length - 1] ?? ""));
  return { name: shown !== "" ? `l’élément « ${shown} » ${list}` : `un élément ${list}` };
}

const here = "sur cet ordinateur";
const elsewhereMeanwhile = "sur un autre ordinateur en même temps";

function deletedText(notice: MergeNotice, doc: NoticeDocument): string {
  const [first, then] = notice.side === "deleted-here" ? ["supprimé", "modifié"] : ["modifié", "supprimé"];
  const told = (subject: string, label: FieldLabel, end: string) =>
    `${subject}, ${agreeing(first, label)} ${here}, a été ${agreeing(then, label)} ${elsewhereMeanwhile} : ${end}.`;
  if (notice.field !== "") {
    const element = elementLabel(notice);
    const kept = `${element.feminine ? "elle" : "il"} est ${agreeing("gardé", element)}`;
    return told(`${recordTitle(notice, doc)} : ${element.name}`, element, kept);
  }
  if (notice.map === "people") {
    const person = own(doc.people, notice.key);
    const name = personName(person).trim();
    // "Une personne" agrees in the feminine whoever it was.
    if (name === "") return told("Une personne", { name: "", feminine: true }, "sa fiche a été gardée");
    return told(name, person?.gender === "F" ? { name, feminine: true } : { name }, "sa fiche est gardée");
  }
  if (notice.map === "programs") {
    return told(`Le programme de la semaine du ${longDate(notice.key) || notice.key}`, { name: "" }, "il est gardé");
  }
  const label = fieldLabel(notice.map, "");
  const kept = `${label.feminine ? "elle" : "il"} est ${agreeing("gardé", label)}`;
  return told(`${recordTitle(notice, doc)} : ${label.name}`, label, kept);
}

function doubleText(notice: MergeNotice, doc: NoticeDocument): string {
  const keys = notice.otherKey !== undefined ? [notice.key, notice.otherKey] : [notice.key];
  const person = keys.map((k) => own(doc.people, k)).find((p) => personName(p).trim() !== "");
  const name = personName(person).trim();
  const added = !person || person.gender === "F" ? "ajoutée" : "ajouté";
  return `${name || "Une personne"} a été ${added} sur deux ordinateurs en même temps : deux fiches existent. Ouvrez Personnes et supprimez celle en trop.`;
}
