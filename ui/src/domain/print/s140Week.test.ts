// @vitest-environment node
import { describe, expect, it } from "vitest";
import { blankMidweek, type Part, type Week } from "../../data/schema";
import { translator } from "./languages";
import { s140Texts } from "./s140Texts";
import { s140Week, type S140Row } from "./s140Week";

const t = translator(s140Texts, "fr");

function view(week: Week | undefined, names: Record<string, string> = {}, auxClass = false, language: "fr" | "en" = "fr") {
  return s140Week("2025-03-10", week, {
    meetingTime: "19:00",
    auxClass,
    language,
    t: translator(s140Texts, language),
    nameOf: (key) => names[key] ?? "",
  });
}

const rows = (v: ReturnType<typeof view>) => v.lines.filter((l): l is S140Row => l.type === "row");
const rowOf = (v: ReturnType<typeof view>, title: string) => rows(v).find((r) => r.title.startsWith(title))!;

const planned: Week = { weekOf: "2025-03-10", updatedAt: 1, midweek: { ...blankMidweek(), songs: [12, 34, 56], bibleReading: "Ésaïe 1" } };

describe("s140Week", () => {
  it("lays the whole blank midweek out in order with its times", () => {
    const v = view(planned, { "mw.chairman": "Paul Martin", "mw.prayerOpen": "Luc Roy", "mw.prayerClose": "Marc Roy" });
    expect(v.heading).toBe("10–16 MARS | ÉSAÏE 1");
    expect(v.chairman).toBe("Paul Martin");
    expect(v.lines.map((l) => (l.type === "band" ? `[${l.text}]` : `${l.time} ${l.title} ${l.note ?? ""}|${l.label}|${l.name}`))).toEqual([
      "19:00 Cantique 12 ||",
      "19:05 Paroles d’introduction (1 min) |Prière :|Luc Roy",
      "[Joyaux de la Parole de Dieu]",
      "19:06 1. Discours (10 min)||",
      "19:16 2. Perles spirituelles (10 min)||",
      "19:26 3. Lecture de la Bible (4 min)|Élève :|",
      "[Applique-toi au ministère]",
      "19:31 4. Exposé (3 min)|Élève/Interlocuteur :|",
      "19:35 5. Exposé (4 min)|Élève/Interlocuteur :|",
      "19:40 6. Exposé (5 min)|Élève/Interlocuteur :|",
      "[Vie chrétienne]",
      "19:46 Cantique 34 ||",
      "19:51 7. Partie locale (15 min)||",
      "20:06 8. Étude biblique de l’assemblée (30 min)|Conducteur/Lecteur :|",
      "20:36 Paroles de conclusion (3 min) ||",
      "20:39 Cantique 56 |Prière :|Marc Roy",
    ]);
    expect(v.lines.every((l) => !l.withAux)).toBe(true);
  });

  it("prints the word song alone for songs 0 or missing", () => {
    const v = view({ weekOf: "2025-03-10", updatedAt: 1, midweek: { ...blankMidweek(), songs: [0] } });
    expect(rows(v).filter((r) => r.title.startsWith("Cantique")).map((r) => r.title)).toEqual(["Cantique", "Cantique", "Cantique"]);
  });

  it.each([
    [{ weekOf: "2025-03-10", updatedAt: 1, event: "Assemblée régionale", midweek: blankMidweek() }, "Assemblée régionale"],
    [{ weekOf: "2025-03-10", updatedAt: 1 }, "Programme pas encore publié"],
    [undefined, "Programme pas encore publié"],
  ])("a week without its programme shows a notice", (week, notice) => {
    const v = view(week as Week | undefined, { "mw.chairman": "Paul Martin" });
    expect(v.notice).toBe(notice);
    expect(v.lines).toEqual([]);
  });

  it("a week without living parts has no song 2, concluding comments or closing prayer", () => {
    const parts = blankMidweek().parts.filter((p) => p.section !== "living");
    const v = view({ weekOf: "2025-03-10", updatedAt: 1, midweek: { ...blankMidweek(), parts } }, { "mw.prayerClose": "Marc Roy" });
    expect(v.lines.filter((l) => l.type === "band").map((l) => l.text)).toEqual(["Joyaux de la Parole de Dieu", "Applique-toi au ministère"]);
    expect(rows(v).map((r) => r.title)).not.toContain(t("concluding"));
    expect(rows(v).some((r) => r.name === "Marc Roy")).toBe(false);
  });

  it("names by kind with the auxiliary class", () => {
    const male: Part = { n: 5, section: "apply", kind: "student", title: "Discours", minutes: 5, maleOnly: true };
    const parts = blankMidweek().parts.map((p) => (p.n === 5 ? male : p));
    const v = view({ weekOf: "2025-03-10", updatedAt: 1, midweek: { ...blankMidweek(), parts } }, {
      "mw.auxCounselor": "Jean Blanc",
      "mw.part.3": "Léo A",
      "mw.part.3.aux": "Léo B",
      "mw.part.4": "Anne A",
      "mw.part.4.assistant": "Eva A",
      "mw.part.4.aux": "Anne B",
      "mw.part.4.aux.assistant": "Eva B",
      "mw.part.5": "Tom A",
      "mw.part.5.aux": "Tom B",
      "mw.part.6.aux.assistant": "Zoé B",
      "mw.part.8.reader": "Max Lu",
    }, true);
    const cells = (title: string) => {
      const r = rowOf(v, title);
      return [r.label, r.auxName, r.name, r.withAux];
    };
    expect(cells("Cantique")).toEqual(["Conseiller classe auxiliaire :", "", "Jean Blanc", false]);
    expect(cells("Paroles d’introduction")).toEqual(["Prière :", "", "", false]);
    expect(cells("3.")).toEqual(["Élève :", "Léo B", "Léo A", true]);
    expect(cells("4.")).toEqual(["Élève/Interlocuteur :", "Anne B / Eva B", "Anne A / Eva A", true]);
    expect(cells("5.")).toEqual(["Élève :", "Tom B", "Tom A", true]);
    expect(cells("6.")).toEqual(["Élève/Interlocuteur :", "Zoé B", "", true]);
    // Only the reader: no separator.
    expect(cells("8.")).toEqual(["Conducteur/Lecteur :", "", "Max Lu", true]);
    const bands = v.lines.filter((l) => l.type === "band").map((l) => [l.auxRoom, l.mainHall, l.withAux]);
    expect(bands).toEqual([
      ["Classe auxiliaire", "Salle principale", true],
      ["Classe auxiliaire", "Salle principale", true],
      ["", "", true],
    ]);
  });

  it("without the auxiliary class no auxiliary name is printed", () => {
    const v = view(planned, { "mw.auxCounselor": "Jean Blanc", "mw.part.3.aux": "Léo B" });
    expect(v.lines.some((l) => l.type === "row" && (l.auxName !== "" || l.name === "Jean Blanc"))).toBe(false);
    expect(v.lines.some((l) => l.type === "band" && (l.auxRoom !== "" || l.mainHall !== ""))).toBe(false);
  });

  it("uses the texts of the language", () => {
    const v = view(planned, {}, false, "en");
    expect(v.chairmanLabel).toBe("Chairman:");
    expect(rowOf(v, "4.").note).toBe("(3 min.)");
    expect(rowOf(v, "4.").label).toBe("Student/Assistant:");
    expect(v.heading).toBe("MARCH 10–16 | ÉSAÏE 1");
  });
});
