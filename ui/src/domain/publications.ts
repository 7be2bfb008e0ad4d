// What the automation screen shows of the automation state.

import type { AutoState, FileImport, ImportItem } from "../bridge/types";
import { agree, counted } from "./plural";

export const publicationTitles: Record<string, string> = {
  mwb: "Cahier Vie et ministère",
  w: "La Tour de Garde (étude)",
};

export const formatChoices = ["EPUB", "PDF", "JWPUB"] as const;

export interface LogEntry {
  at: number;
  level: string;
  text: string;
}

/** The formats after a click on a pill: removed when present, else appended. */
export function toggleFormat(formats: readonly string[], format: string): string[] {
  return formats.includes(format) ? formats.filter((f) => f !== format) : [...formats, format];
}

/** The muted second line of a tracked file. */
export function itemDetail(item: ImportItem): string {
  let line = String(item.covers ?? "");
  if (typeof item.message === "string" && item.message !== "") line += ` · ${item.message}`;
  if (typeof item.imported === "number" && item.imported !== 0) line += ` · ${counted(item.imported, "semaine")} ${agree(item.imported, "importée")}`;
  return line;
}

/** "Afficher le fichier" only for a file in place. */
export function canShowFile(item: ImportItem): boolean {
  return typeof item.file === "string" && item.file !== "" && (item.status === "ok" || item.status === "downloaded");
}

const logTimeFormat = new Intl.DateTimeFormat("fr-FR", {
  day: "2-digit",
  month: "short",
  hour: "2-digit",
  minute: "2-digit",
});

export function logTime(at: number): string {
  return logTimeFormat.format(new Date(at));
}

/** The newest entries shown in the journal. */
export function shownLog(log: unknown[]): LogEntry[] {
  return (log as LogEntry[]).slice(0, 80);
}

/** The select's choices of months ahead, with a stored value outside them shown as it is. */
export function monthsAheadChoices(value: unknown): number[] {
  const choices = [1, 2, 3, 4];
  if (typeof value === "number" && Number.isFinite(value) && !choices.includes(value)) {
    return [...choices, value].sort((a, b) => a - b);
  }
  return choices;
}

/** The most months after the current one that a check covers, whatever is stored. */
export const maxMonthsAhead = 24;

/** What a check really covers for a stored months-ahead value. */
export function coveredMonthsAhead(value: number): number {
  return Math.min(value, maxMonthsAhead);
}

/** The native loop's longest wait between two checks, in hours (100 years). */
export const maxIntervalHours = 24 * 365 * 100;

/** The wait the loop really uses: 0 counts as 1, a huge value is capped. */
export function effectiveIntervalHours(hours: unknown): number {
  const h = typeof hours === "number" && Number.isFinite(hours) ? Math.floor(hours) : 1;
  return Math.min(Math.max(h, 1), maxIntervalHours);
}

/** One line per chosen file after a manual import. */
export function importResultLine(result: FileImport): { text: string; failed: boolean } {
  if (typeof result.error === "string") return { text: `${result.file} refusé : ${result.error}`, failed: true };
  const n = typeof result.weeks === "number" ? result.weeks : 0;
  if (n === 0) return { text: `0 semaine : déjà à jour (${result.file})`, failed: false };
  return { text: `${n} semaine${n > 1 ? "s" : ""} importée${n > 1 ? "s" : ""} depuis ${result.file}`, failed: false };
}

/**
 * Said once on a screen that shows the automation, in a build made without
 * the publications' address (the placeholder of publisher.json): the user
 * cannot set it, so the text says what the program does instead.
 */
export const sourceUnconfiguredText =
  "Cette version de TVL a été construite sans l’adresse des publications : aucune vérification automatique n’a lieu. « Importer un EPUB » fonctionne normalement.";

/** The sidebar's short form of it. */
export const sourceUnconfiguredShort = "Pas de vérification automatique";

/** The native side asks nothing while its media-links address is empty or a placeholder. */
export function sourceUnconfigured(state: AutoState | undefined | null): boolean {
  return state?.sourceConfigured === false;
}

/**
 * Whether this program fetches and imports the publications itself: only once
 * the native side has said that it has an address to ask. Every text that
 * promises an automatic import and every control of it reads this, so that
 * none promises what the build does not do, not even before the state arrives.
 */
export function fetchesItself(state: AutoState | undefined | null): boolean {
  return state?.sourceConfigured === true;
}

/** The tracked files of the last check that ended in error (none while a check runs). */
export function failedItems(state: AutoState | undefined | null): number {
  if (!state || state.running || !Array.isArray(state.items)) return 0;
  return state.items.filter((item) => item?.status === "error").length;
}
