// Counted texts of the import dialog.

const plural = (n: number, word: string) => (n > 1 ? word + "s" : word);

/** "3 personnes ajoutées, 1 mise à jour." */
export function importSuccessText(created: number, updated: number): string {
  return `${created} ${plural(created, "personne")} ${plural(created, "ajoutée")}, ${updated} ${plural(updated, "mise")} à jour.`;
}

/** "Importer (3 nouvelles, 1 mise à jour)" */
export function importButtonText(created: number, updated: number): string {
  return `Importer (${created} ${plural(created, "nouvelle")}, ${updated} ${plural(updated, "mise")} à jour)`;
}
