// Bounds of a people list, far above any congregation's, and the texts that
// say what a file beyond them loses. They keep a wrong or hostile file from
// costing the window its memory or its responsiveness.

/** Bytes of a chosen file, checked before it is read. */
export const MAX_FILE_BYTES = 20 * 1024 * 1024;
/** Data rows read below the header row; the rest are counted, not kept. */
export const MAX_ROWS = 5000;
/** Columns offered for mapping; cells further right are never kept. */
export const MAX_COLUMNS = 200;
/** Actions drawn in the preview; the counts cover them all. */
export const PREVIEW_LIMIT = 200;

export const PROTECTED_EXCEL = "Fichier Excel protégé par un mot de passe : enregistrez-le sans mot de passe, puis recommencez.";
export const FILE_GONE =
  "Le fichier n’a pas pu être lu : il a été modifié, déplacé ou supprimé depuis qu’il a été choisi. Choisissez-le à nouveau.";

const number = (n: number) => n.toLocaleString("fr-FR");

/** "Fichier trop volumineux (100 Mo) : …" */
export function tooLargeText(bytes: number): string {
  const mb = Math.max(1, Math.round(bytes / (1024 * 1024)));
  return `Fichier trop volumineux (${number(mb)} Mo) : une liste de personnes tient en moins de ${number(MAX_FILE_BYTES / (1024 * 1024))} Mo.`;
}

/** The rows beyond the bound, said in the mapping step. */
export function tooManyRowsText(dataRows: number): string {
  return `Le fichier compte ${number(dataRows)} lignes : seules les ${number(MAX_ROWS)} premières sont lues.`;
}

/** The columns beyond the bound, said in the mapping step. */
export function tooManyColumnsText(columns: number): string {
  return `Le fichier compte ${number(columns)} colonnes : seules les ${number(MAX_COLUMNS)} premières sont proposées.`;
}
