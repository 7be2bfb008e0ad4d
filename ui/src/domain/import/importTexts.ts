// Counted texts of the import dialog.

import { agree, counted } from "../plural";

/** "3 personnes ajoutées, 1 mise à jour." */
export function importSuccessText(created: number, updated: number): string {
  return `${counted(created, "personne")} ${agree(created, "ajoutée")}, ${counted(updated, "mise")} à jour.`;
}

/** "Importer (3 nouvelles, 1 mise à jour)" */
export function importButtonText(created: number, updated: number): string {
  return `Importer (${counted(created, "nouvelle")}, ${counted(updated, "mise")} à jour)`;
}
