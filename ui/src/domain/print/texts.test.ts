// @vitest-environment node
// The printed texts of every language for the same weeks.
import { describe, expect, it } from "vitest";
import type { Week } from "../../data/schema";
import { blankMidweek } from "../../data/schema";
import { weekSlots } from "../slots";
import { weekdayDate, weekRangeIn } from "./dateTexts";
import { translator, type PrintLanguage } from "./languages";
import { slotLabelIn } from "./readers";
import { s140Texts } from "./s140Texts";
import { s140Heading } from "./s140Week";

const cases: {
  language: PrintLanguage;
  sameMonth: string;
  twoMonths: string;
  heading: string;
  weekday: string;
  minutes: string;
  treasures: string;
  chairman: string;
  speaker: string;
  householder: string;
  auxReading: string;
}[] = [
  {
    language: "fr",
    sameMonth: "10–16 mars",
    twoMonths: "31 mars – 6 avril",
    heading: "10–16 MARS | ÉSAÏE 1-2",
    weekday: "Lundi 10 mars",
    minutes: "10 min",
    treasures: "Joyaux de la Parole de Dieu",
    chairman: "Président",
    speaker: "Orateur",
    householder: "Interlocuteur",
    auxReading: "Classe auxiliaire",
  },
  {
    language: "en",
    sameMonth: "March 10–16",
    twoMonths: "March 31 – April 6",
    heading: "MARCH 10–16 | ÉSAÏE 1-2",
    weekday: "Monday, March 10",
    minutes: "10 min.",
    treasures: "Treasures From God’s Word",
    chairman: "Chairman",
    speaker: "Speaker",
    householder: "Householder",
    auxReading: "Auxiliary classroom",
  },
  {
    language: "es",
    sameMonth: "10–16 de marzo",
    twoMonths: "31 de marzo – 6 de abril",
    heading: "10–16 DE MARZO | ÉSAÏE 1-2",
    weekday: "Lunes, 10 de marzo",
    minutes: "10 mins.",
    treasures: "Tesoros de la Biblia",
    chairman: "Presidente",
    speaker: "Discursante",
    householder: "Ayudante",
    auxReading: "Sala auxiliar",
  },
  {
    language: "pt",
    sameMonth: "10–16 de março",
    twoMonths: "31 de março – 6 de abril",
    heading: "10–16 DE MARÇO | ÉSAÏE 1-2",
    weekday: "Segunda-feira, 10 de março",
    minutes: "10 min",
    treasures: "Tesouros da Palavra de Deus",
    chairman: "Presidente",
    speaker: "Orador",
    householder: "Ajudante",
    auxReading: "Sala B",
  },
  {
    language: "de",
    sameMonth: "10.–16. März",
    twoMonths: "31. März – 6. April",
    heading: "10.–16. MÄRZ | ÉSAÏE 1-2",
    weekday: "Montag, 10. März",
    minutes: "10 Min.",
    treasures: "Schätze aus Gottes Wort",
    chairman: "Vorsitzender",
    speaker: "Redner",
    householder: "Partner",
    auxReading: "Nebenraum",
  },
];

const week: Week = { weekOf: "2025-03-10", updatedAt: 1, midweek: { ...blankMidweek(), bibleReading: "Ésaïe 1-2" } };
const slots = new Map(weekSlots(week, true).map((s) => [s.key, s]));
const slot = (key: string) => slots.get(key)!;

describe.each(cases)("texts in $language", (c) => {
  it("week ranges and headings", () => {
    expect(weekRangeIn("2025-03-10", c.language)).toBe(c.sameMonth);
    expect(weekRangeIn("2025-03-31", c.language)).toBe(c.twoMonths);
    expect(s140Heading("2025-03-10", week, c.language)).toBe(c.heading);
    expect(s140Heading("2025-03-10", { weekOf: "2025-03-10", updatedAt: 1 }, c.language)).toBe(c.sameMonth.toUpperCase());
  });

  it("weekday dates", () => {
    expect(weekdayDate("2025-03-10", c.language)).toBe(c.weekday);
  });

  it("minutes and section texts", () => {
    const t = translator(s140Texts, c.language);
    expect(t("minutes", { n: 10 })).toBe(c.minutes);
    expect(t("treasures")).toBe(c.treasures);
  });

  it("slot labels", () => {
    expect(slotLabelIn(slot("mw.chairman"), c.language)).toBe(c.chairman);
    expect(slotLabelIn(slot("we.speaker"), c.language)).toBe(c.speaker);
    // The pairing wins over the auxiliary class.
    expect(slotLabelIn(slot("mw.part.4.aux.assistant"), c.language)).toBe(c.householder);
    expect(slotLabelIn(slot("mw.part.3.aux"), c.language)).toBe(c.auxReading);
    // A talk keeps the part's own French label.
    expect(slotLabelIn(slot("mw.part.1"), c.language)).toBe("1. Discours");
  });
});

it("the reader of the congregation Bible study", () => {
  expect(slotLabelIn(slot("mw.part.8.reader"), "en")).toBe("Reader");
  expect(slotLabelIn(slot("mw.auxCounselor"), "pt")).toBe("Conselheiro da sala B");
});

it("no date gives no text", () => {
  expect(weekRangeIn("2025-02-30", "fr")).toBe("");
  expect(weekdayDate("", "en")).toBe("");
});

it("a week over the end of the year", () => {
  expect(weekRangeIn("2025-12-29", "fr")).toBe("29 décembre – 4 janvier");
  expect(weekRangeIn("2025-12-29", "en")).toBe("December 29 – January 4");
});
