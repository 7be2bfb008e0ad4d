// The two foldings of the import: a key of letters and digits only (column
// titles, names) and a text kept readable for the word lists (cell words).

const COMBINING_MARKS = /[\u0300-\u036f]/g;

/** Canonical decomposition without accents, lower case; blanks and punctuation kept. */
export function foldText(text: string): string {
  return text.normalize("NFD").replace(COMBINING_MARKS, "").toLowerCase();
}

/** Folded key: only a to z and 0 to 9 remain ("Date de baptême" gives datedebapteme). */
export function normalizeHeader(text: string): string {
  return foldText(text).replace(/[^a-z0-9]/g, "");
}

/** Whether the pattern occurs in the text folded by accents and case. */
export function matchFolded(text: string, pattern: string): boolean {
  return foldText(text).includes(pattern);
}

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && /[A-Za-z0-9_]/.test(ch);
}

/** Whether an already folded text holds the word, bounded on both sides. */
export function hasWord(folded: string, word: string): boolean {
  let from = 0;
  for (;;) {
    const at = folded.indexOf(word, from);
    if (at < 0) return false;
    if (!isWordChar(folded[at - 1]) && !isWordChar(folded[at + word.length])) return true;
    from = at + 1;
  }
}

/** Whether an already folded text begins with the word, ending at a word boundary. */
export function beginsWithWord(folded: string, word: string): boolean {
  return folded.startsWith(word) && !isWordChar(folded[word.length]);
}
