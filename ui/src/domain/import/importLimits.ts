// Bounds of a people list, far above any congregation's, and the texts that
// say what a file beyond them loses. They keep a wrong or hostile file from
// costing the window its memory or its responsiveness.

/** Bytes of a chosen file, checked before it is read. */
export const MAX_FILE_BYTES = 20 * 1024 * 1024;
/** Data rows read below the header row; the rest are counted, not kept. */
export const MAX_ROWS = 5000;
/** Columns offered for mapping; cells further right are never kept. */
export const MAX_COLUMNS = 200;
/** Characters kept of one cell or one pasted line: names, notes and addresses fit far below. */
export const MAX_VALUE_CHARS = 4000;
/** Actions drawn in the preview; the counts cover them all. */
export const PREVIEW_LIMIT = 200;

export const PROTECTED_EXCEL = "Fichier Excel protégé par un mot de passe : enregistrez-le sans mot de passe, puis recommencez.";
export const FILE_GONE =
  "Le fichier n’a pas pu être lu : il a été modifié, déplacé ou supprimé depuis qu’il a été choisi. Choisissez-le à nouveau.";

export const FILE_CHANGED = "Le fichier a changé depuis qu’il a été choisi. Choisissez-le à nouveau.";

const number = (n: number) => n.toLocaleString("fr-FR");

// Lines named in a notice; more are counted.
const NAMED_LINES = 5;

function linesText(lines: readonly number[]): string {
  const named = lines.slice(0, NAMED_LINES).map(number).join(", ");
  const more = lines.length - NAMED_LINES;
  if (lines.length === 1) return `Ligne ${named}`;
  return more > 0 ? `Lignes ${named} et ${number(more)} autre${more > 1 ? "s" : ""}` : `Lignes ${named}`;
}

/** The values cut to the bound, by line: "Ligne 4 : une valeur de plus de 4 000 caractères est coupée." */
export function cutValuesText(lines: readonly number[]): string {
  const bound = number(MAX_VALUE_CHARS);
  return lines.length === 1
    ? `${linesText(lines)} : une valeur de plus de ${bound} caractères est coupée.`
    : `${linesText(lines)} : des valeurs de plus de ${bound} caractères sont coupées.`;
}

/** A quote never closed, and the lines it would have taken into one cell. */
export function unclosedQuoteText(line: number, lines: number): string {
  return (
    `Ligne ${number(line)} : un guillemet ouvert n’est jamais refermé (il prenait ${number(lines)} ligne${lines > 1 ? "s" : ""} ` +
    `jusqu’à la fin du fichier) ; il est lu comme un caractère ordinaire.`
  );
}

/**
 * A quote that took lines up to a quote followed by text, or into a value
 * over the bound (`long`): "Ligne 3 : un guillemet ouvert prenait 3 000 lignes …"
 */
export function runOnQuoteText(line: number, lines: number, long = false): string {
  const end = long ? `de plus de ${number(MAX_VALUE_CHARS)} caractères` : `, jusqu’à un guillemet suivi de texte`;
  return (
    `Ligne ${number(line)} : un guillemet ouvert prenait ${number(lines)} lignes en une seule valeur${long ? " " : ""}${end} ; ` +
    `il est lu comme un caractère ordinaire.`
  );
}

/** The pasted lines beyond the bound. */
export function tooManyLinesText(lines: number): string {
  return `La liste compte ${number(lines)} lignes : seules les ${number(MAX_ROWS)} premières sont lues.`;
}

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
