// @vitest-environment node
import { describe, expect, it } from "vitest";
import { hasWord, matchFolded, normalizeHeader } from "./fold";
import { isYes, parsePioneer, parseStatus, readAnointed, yesWords } from "./words";

describe("folding", () => {
  it.each([
    ["Date de baptême", "datedebapteme"], ["E-mail", "email"], ["frère sœur", "freresur"], ["address 1", "address1"],
    ["Straße", "strae"], ["  Prénom ", "prenom"], ["ÄLTESTER", "altester"],
  ])("normalizeHeader(%j) = %j", (text, key) => expect(normalizeHeader(text)).toBe(key));

  it("matchFolded keeps blanks and punctuation; whole words stop at non-word characters", () => {
    expect(matchFolded("Non-Baptisé", "non-baptise")).toBe(true);
    expect(matchFolded("Élève", "eleve")).toBe(true);
    expect(hasWord("a ms-b", "ms")).toBe(true);
    expect(hasWord("mission", "ms")).toBe(false);
    expect(hasWord("ms_1", "ms")).toBe(false);
  });
});

describe("isYes", () => {
  it("knows its 22 words, trimmed and in any case, but not folded", () => {
    expect(yesWords).toHaveLength(22);
    for (const w of yesWords) expect(isYes(` ${w.toUpperCase()} `)).toBe(true);
    expect(isYes("Sí")).toBe(true);
  });
  it.each(["non", "no", "0", "nein", "", "oui oui", "si-", "yes!"])("%j is no yes", (text) => expect(isYes(text)).toBe(false));
});

describe("parseStatus", () => {
  it.each([
    ["", undefined], ["  ", undefined],
    ["Ancien", "elder"], ["Elder", "elder"], ["Anciano", "elder"], ["Ancião", "elder"], ["Ältester", "elder"], ["Aeltester", "elder"],
    ["Assistant ministériel", "ms"], ["Ministerial Servant", "ms"], ["Siervo ministerial", "ms"], ["Servo", "ms"],
    ["Dienstamtgehilfe", "ms"], ["MS", "ms"], ["AM", "ms"], ["DAG", "ms"], ["Pionnier, MS", "ms"],
    ["Non baptisé", "unbaptized"], ["non-baptisée", "unbaptized"], ["nonbaptisé", "unbaptized"], ["Unbaptized publisher", "unbaptized"],
    ["No bautizado", "unbaptized"], ["Não batizado", "unbaptized"], ["ungetauft", "unbaptized"],
    ["Élève", "student"], ["Student", "student"], ["Estudiante", "student"], ["Estudante", "student"], ["Schüler", "student"],
    ["Interessent", "student"], ["Bible study", "student"],
    ["Proclamateur", "publisher"], ["Inactif", "publisher"], ["Décédé", "publisher"], ["Pionnier permanent", "publisher"],
    ["Amanda", "publisher"], ["dames", "publisher"],
  ])("%j gives %s", (text, expected) => expect(parseStatus(text)).toBe(expected));
});

describe("parsePioneer", () => {
  it.each([
    ["Pionnier spécial", "special"], ["Special pioneer", "special"], ["Precursor especial", "special"], ["Sonderpionier", "special"],
    ["Missionnaire", "missionary"], ["Missionary", "missionary"], ["Misionero", "missionary"], ["Missionário", "missionary"],
    ["Continuous auxiliary", "continuousAuxiliary"], ["Pionnier auxiliaire continu", "continuousAuxiliary"],
    ["pionnier permanent auxiliaire", "continuousAuxiliary"],
    ["Regular", "regular"], ["Pionnier permanent", "regular"], ["Allgemeiner Pionier", "regular"], ["RP", "regular"], ["pp", "regular"],
    ["Pionnier auxiliaire", "continuousAuxiliary"], ["Auxiliary", "continuousAuxiliary"], ["Hilfspionier", "continuousAuxiliary"],
    ["AP", "continuousAuxiliary"], ["PA", "continuousAuxiliary"],
    ["", undefined], ["Proclamateur", undefined], ["pioneer", undefined], ["app", undefined],
  ])("%j gives %s", (text, expected) => expect(parsePioneer(text)).toBe(expected));
});

describe("anointed cell", () => {
  it.each([
    ["oui", true], ["x", true], ["Anointed", true], ["Oint", true], ["ointe", true], ["Ungido", true], ["gesalbt", true],
    ["Non oint", false], ["non-ointe", false], ["Not anointed", false], ["Nicht gesalbt", false], ["ungesalbt", false],
    ["No ungido", false], ["Não ungido", false], ["Pas ointe", false], ["Unanointed", false], ["kein Gesalbter", false],
    ["non", false], ["no", false], ["Other sheep", false], ["Terrestre", false],
  ])("%j gives %s", (text, expected) => expect(readAnointed(text)).toBe(expected));
});
