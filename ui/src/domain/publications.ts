// What the automation screen shows of the automation state.

import type { ImportItem } from "../bridge/types";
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
