// Cell words of the people import in French, English, Spanish, Portuguese and
// German, as people and other congregation programs write them.

import type { Pioneer, Status } from "../vocabulary";
import { foldText, hasWord } from "./fold";

export const yesWords = ["yes", "y", "true", "vrai", "1", "x", "oui", "o", "si", "sí", "sim", "s", "ja", "j", "✓", "✔",
  "checked", "active", "actif", "activo", "ativo", "aktiv"];

const yesSet = new Set(yesWords);

export function isYes(text: string): boolean {
  return yesSet.has(text.trim().toLowerCase());
}

const containsAny = (folded: string, parts: readonly string[]) => parts.some((p) => folded.includes(p));
const hasAnyWord = (folded: string, words: readonly string[]) => words.some((w) => hasWord(folded, w));

export function parseStatus(text: string): Status | undefined {
  if (text.trim() === "") return undefined;
  const f = foldText(text);
  if (containsAny(f, ["elder", "ancien", "anciano", "anciao", "altester", "aeltester"])) return "elder";
  if (containsAny(f, ["ministerial", "servant", "assistant", "siervo", "servo", "dienstamtgehilfe"]) || hasAnyWord(f, ["ms", "am", "dag"])) {
    return "ms";
  }
  if (containsAny(f, ["unbapti", "no bautizado", "nao batizado", "ungetauft", "unbaptised"]) || /non[ -]?bapti/.test(f)) {
    return "unbaptized";
  }
  if (containsAny(f, ["student", "eleve", "estudiante", "estudante", "schuler", "interessent", "bible study"])) return "student";
  return "publisher";
}

/** The pioneer kind of a cell; a month-by-month auxiliary reads as continuous. */
export function parsePioneer(text: string): Pioneer | undefined {
  const f = foldText(text);
  if (containsAny(f, ["special", "especial", "sonder"])) return "special";
  if (containsAny(f, ["missionar", "missionnaire", "misionero", "missionario"])) return "missionary";
  if (containsAny(f, ["continu", "permanent aux"])) return "continuousAuxiliary";
  if (containsAny(f, ["regular", "permanent", "allgemein"]) || hasAnyWord(f, ["rp", "pp"])) return "regular";
  if (containsAny(f, ["aux", "hilfs"]) || hasAnyWord(f, ["ap", "pa"])) return "continuousAuxiliary";
  return undefined;
}

// "Non oint", "Not anointed", "Nicht gesalbt", "ungesalbt": a negation in front
// of the word does not make a person anointed.
const anointedWords = ["anoint", "oint", "ungido", "gesalbt"];
const negationWords = ["non", "not", "no", "nao", "nicht", "kein", "keine", "pas", "ni"];
const negatedForms = ["ungesalbt", "unanoint", "nonanoint", "nicht-gesalbt"];

/** The anointed cell: a yes word or a word of anointing not negated. */
export function readAnointed(text: string): boolean {
  if (isYes(text)) return true;
  const f = foldText(text);
  if (!containsAny(f, anointedWords)) return false;
  return !(hasAnyWord(f, negationWords) || containsAny(f, negatedForms));
}
