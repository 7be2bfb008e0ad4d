// The gender rule of the people import, shared with the paste list.

import { beginsWithWord, foldText } from "./fold";

const maleWords = ["m", "male", "man", "h", "homme", "masculin", "brother", "bro", "frere", "hermano", "irmao", "bruder",
  "mann", "mannlich", "varon", "masculino"];
const femaleWords = ["f", "w", "female", "woman", "femme", "feminin", "sister", "sis", "soeur", "sœur", "hermana", "irma",
  "schwester", "frau", "weiblich", "mujer", "feminino", "femenino"];

/** M or F from a cell written in one of the five languages; undefined when it says neither. */
export function parseGender(text: string): "M" | "F" | undefined {
  const folded = foldText(text.trim());
  if (maleWords.some((w) => beginsWithWord(folded, w))) return "M";
  if (femaleWords.some((w) => beginsWithWord(folded, w))) return "F";
  return undefined;
}
