// @vitest-environment node
import { describe, expect, it } from "vitest";
import { printLanguageOf, printLanguages, translator } from "./languages";
import { s140Texts } from "./s140Texts";
import { slotLabels } from "./slotLabels";

describe("printLanguageOf", () => {
  it.each([
    ["E", "en"],
    ["e", "en"],
    ["S", "es"],
    ["T", "pt"],
    ["TPO", "pt"],
    ["tpo", "pt"],
    ["X", "de"],
    ["F", "fr"],
    ["I", "fr"],
    ["CR", "fr"],
    ["", "fr"],
    [undefined, "fr"],
    [null, "fr"],
    [5, "fr"],
  ])("%j gives %s", (code, language) => {
    expect(printLanguageOf(code)).toBe(language);
  });
});

describe("translator", () => {
  it.each([
    ["fr", "5 min"],
    ["en", "5 min."],
    ["es", "5 mins."],
    ["pt", "5 min"],
    ["de", "5 Min."],
  ])("minutes in %s", (language, text) => {
    expect(translator(s140Texts, language)("minutes", { n: 5 })).toBe(text);
  });

  it("falls back to French, then to the key", () => {
    const table = { fr: { only: "seulement {a} et {a}, {b}" }, en: { other: "x" } };
    const t = translator(table, "en");
    expect(t("only")).toBe("seulement {a} et {a}, {b}");
    expect(t("only", { a: 1 })).toBe("seulement 1 et 1, {b}");
    expect(t("missing")).toBe("missing");
    expect(t("constructor")).toBe("constructor");
    expect(translator(table, "it")("other")).toBe("other");
  });

  it("puts values in literally", () => {
    expect(translator({ fr: { k: "<{n}>" } }, "fr")("k", { n: "$& $1" })).toBe("<$& $1>");
  });

  it("every language has every French key of both tables", () => {
    for (const table of [s140Texts, slotLabels]) {
      for (const { code } of printLanguages) {
        expect(Object.keys(table[code]).sort()).toEqual(Object.keys(table.fr).sort());
      }
    }
  });
});
