// The languages of the printed midweek schedule and of the phone texts. The
// interface itself always speaks French.

export type PrintLanguage = "fr" | "en" | "es" | "pt" | "de";

export const printLanguages: readonly { code: PrintLanguage; name: string; locale: string }[] = [
  { code: "fr", name: "Français", locale: "fr-FR" },
  { code: "en", name: "English", locale: "en-US" },
  { code: "es", name: "Español", locale: "es-ES" },
  { code: "pt", name: "Português", locale: "pt-BR" },
  { code: "de", name: "Deutsch", locale: "de-DE" },
];

export function isPrintLanguage(value: unknown): value is PrintLanguage {
  return printLanguages.some((l) => l.code === value);
}

export function localeOf(language: PrintLanguage): string {
  return printLanguages.find((l) => l.code === language)?.locale ?? "fr-FR";
}

/** The print language of a publication code (the congregation's setting `language`). */
export function printLanguageOf(code: unknown): PrintLanguage {
  const upper = typeof code === "string" ? code.toUpperCase() : "";
  switch (upper) {
    case "E":
      return "en";
    case "S":
      return "es";
    case "T":
    case "TPO":
      return "pt";
    case "X":
      return "de";
    default:
      return "fr";
  }
}

export type TextTable = Readonly<Record<string, Readonly<Record<string, string>>>>;

export type Translate = (key: string, values?: Readonly<Record<string, unknown>>) => string;

function lookup(part: Readonly<Record<string, string>> | undefined, key: string): string | undefined {
  // Own keys only: "constructor" and the like are no texts.
  return part && Object.hasOwn(part, key) ? part[key] : undefined;
}

/** A translator over a table: the language's text, else the French one, else the key. */
export function translator(table: TextTable, language: string): Translate {
  const part = Object.hasOwn(table, language) ? table[language] : undefined;
  const french = table.fr;
  return (key, values) => {
    let text = lookup(part, key) ?? lookup(french, key) ?? key;
    if (values) {
      for (const name of Object.keys(values)) {
        // split/join: a value is put in literally, whatever characters it holds.
        text = text.split(`{${name}}`).join(String(values[name]));
      }
    }
    return text;
  };
}
