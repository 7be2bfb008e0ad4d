import type { RestoreCounts } from "../../bridge/types";
import { counted } from "../../domain/plural";

/** What the backups card says once a backup is merged. */
export function restoreText(counts: RestoreCounts): string {
  const brought = `${counted(counts.people, "personne")}, ${counted(counts.programs, "semaine")} et ${counted(counts.assignments, "attribution")}`;
  return `Sauvegarde fusionnée avec les données actuelles. Ramené de la sauvegarde : ${brought}. Rien n’a été effacé : une restauration fusionne, elle ne supprime jamais.`;
}
