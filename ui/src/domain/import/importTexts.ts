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

const number = (n: number) => n.toLocaleString("fr-FR");

/** "Enregistrement… 1 200 sur 5 000": the writes of an import under way. */
export function importProgressText(written: number, total: number): string {
  return `Enregistrement… ${number(written)} sur ${number(total)}`;
}
