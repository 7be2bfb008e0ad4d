// The figures of the home screen, worked out from the document alone.

import type { AutoState, SyncStatus } from "../bridge/types";
import { publisherSite } from "./publisher";
import { failedItems, sourceUnconfigured, sourceUnconfiguredText } from "./publications";
import type { Assignment, Opt, Person, Week } from "../data/schema";
import { addWeeks, relativeTime } from "./dates";
import { weekProgress } from "./progress";
import { assignmentKey, weekSlots, type Slot } from "./slots";
import { personName } from "./vocabulary";
import { counted } from "./plural";

/** The title of the page by the hour of the local clock. */
export function greeting(hour: number): string {
  if (hour < 12) return "Bonjour";
  if (hour < 18) return "Bon après-midi";
  return "Bonsoir";
}

/** This week and the five following. */
export function comingWeeks(thisWeekOf: string, count = 6): string[] {
  return Array.from({ length: count }, (_, i) => addWeeks(thisWeekOf, i));
}

const keySlotKeys = new Set(["mw.chairman", "mw.part.1", "mw.part.3", "we.chairman", "we.speaker", "we.wtConductor"]);

/** The week's slots that the home screen names, in slot order. */
export function keySlots(program: Opt<Week>, auxClass: boolean): Slot[] {
  return weekSlots(program, auxClass).filter((s) => keySlotKeys.has(s.key) || s.privilege === "cbsConductor");
}

/** A slot's label without its leading part number, weekend slots marked as such. */
export function keySlotLabel(slot: Slot): string {
  const label = slot.label.replace(/^\d+\.\s*/, "");
  return slot.meeting === "weekend" ? `Week-end · ${label}` : label;
}

export interface Assignee {
  person?: Person;
  /** The person's full name or the free-text name; absent when nobody is set. */
  text?: string;
}

export function assigneeOf(
  weekOf: string,
  slot: Slot,
  assignments: Readonly<Record<string, Opt<Assignment>>>,
  people: Readonly<Record<string, Person>>,
): Assignee {
  const entry = assignments[assignmentKey(weekOf, slot.key)];
  if (!entry) return {};
  const id = entry.personId;
  if (typeof id === "string" && Object.prototype.hasOwnProperty.call(people, id)) {
    const person = people[id];
    return { person, text: personName(person) };
  }
  if (typeof entry.name === "string" && entry.name !== "") return { text: entry.name };
  return {};
}

/**
 * The line of a coming week: its event, its Bible reading, or the wait for the
 * workbook; in a build that fetches nothing itself, the way to import it.
 */
export function comingWeekText(program: Opt<Week>, fetched: boolean): string {
  if (typeof program?.event === "string" && program.event !== "") return program.event;
  const midweek = program?.midweek;
  if (midweek && typeof midweek === "object" && typeof midweek.bibleReading === "string") return midweek.bibleReading;
  return fetched ? "En attente du cahier" : notFetchedWeekText;
}

/** A coming week without its workbook, in a build that fetches nothing itself. */
export const notFetchedWeekText = "À importer avec « Importer un EPUB »";

export interface ProgressSummary {
  done: number;
  total: number;
  /** done / total, 0 without any slot. */
  value: number;
  /** The whole percentage, a half rounded up. */
  percent: number;
  free: number;
}

export function progressSummary(
  weeks: readonly string[],
  programs: Readonly<Record<string, Opt<Week>>>,
  assignments: Readonly<Record<string, Opt<Assignment>>>,
  people: Readonly<Record<string, unknown>>,
  auxClass: boolean,
): ProgressSummary {
  let done = 0;
  let total = 0;
  for (const week of weeks) {
    const p = weekProgress(programs[week], week, assignments, people, auxClass);
    done += p.done;
    total += p.total;
  }
  const value = total === 0 ? 0 : done / total;
  // Whole numbers first, so that 13/104 gives 12.5 exactly and rounds up.
  const percent = total === 0 ? 0 : Math.floor((done * 100) / total + 0.5);
  return { done, total, value, percent, free: total - done };
}

// Named in the line shown while a check runs.
export const publisherSiteName = publisherSite;

export function automationLine(state: Opt<AutoState>, now: number = Date.now()): string {
  if (state?.running) return `Vérification de ${publisherSiteName} en cours…`;
  if (sourceUnconfigured(state)) return sourceUnconfiguredText;
  if (state?.config?.enabled) {
    const failed = failedItems(state);
    if (failed > 0) return `Dernière vérification : ${relativeTime(state.lastRun, now)}, ${counted(failed, "erreur")}, voir le journal des publications.`;
    return `Dernière vérification : ${relativeTime(state.lastRun, now)}. Les nouveaux cahiers et Tour de Garde sont téléchargés et importés d’eux-mêmes.`;
  }
  return "En pause : les fichiers ne sont plus téléchargés.";
}

export type PillTone = "waiting" | "error" | "ok";

export function itemTone(status: unknown): PillTone {
  if (status === "waiting") return "waiting";
  if (status === "error") return "error";
  return "ok";
}

export function sharingLine(status: Opt<SyncStatus>, now: number = Date.now()): string {
  if (status?.configured) {
    const n = Array.isArray(status.devices) ? status.devices.length : 0;
    return `${counted(n, "appareil")} dans « ${status.name ?? ""} » · dernière réception ${relativeTime(status.lastPull, now)}`;
  }
  return "Pas encore partagé. Un dossier iCloud, Dropbox ou OneDrive suffit, sans serveur.";
}
