// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Person } from "../../data/schema";
import { unavailability } from "../../data/history";
import { shortWeekRangeLabel } from "../dates";
import { awayBadgeText, cardInfoLine, filterPeople, historyLine, type FilterContext, type PeopleFilterId } from "./peopleList";

const person = (id: string, extra: Partial<Person> = {}): Person => ({
  id,
  firstName: id,
  lastName: "Morel",
  gender: "M",
  status: "publisher",
  privileges: [],
  active: true,
  ...extra,
});

const ctx: FilterContext = { month: "2025-03", week: "2025-03-10", unavailable: unavailability };

const people: Person[] = [
  person("Élise", { gender: "F" }),
  person("Jean", { status: "elder" }),
  person("Luc", { status: "ms" }),
  person("Anne", { gender: "F", pioneer: "regular" }),
  person("Aux", { gender: "F", pioneer: "auxiliary", pioneerMonths: ["2025-03"] }),
  person("AuxOld", { gender: "F", pioneer: "auxiliary", pioneerMonths: ["2025-02"] }),
  person("Away", { away: [{ from: "2025-03-16", to: "2025-03-20", meetings: "weekend" }] }),
  person("Talk", { outgoing: [{ date: "2025-03-15", congregation: "Villeurbanne" }] }),
  person("Later", { away: [{ from: "2025-03-17", to: "2025-03-20" }] }),
  person("Gone", { active: false, status: "elder", pioneer: "regular" }),
];

describe("people list filters", () => {
  it.each<[PeopleFilterId, string, string[]]>([
    ["all", "", ["Élise", "Jean", "Luc", "Anne", "Aux", "AuxOld", "Away", "Talk", "Later"]],
    ["M", "", ["Jean", "Luc", "Away", "Talk", "Later"]],
    ["F", "", ["Élise", "Anne", "Aux", "AuxOld"]],
    ["elder", "", ["Jean"]],
    ["ms", "", ["Luc"]],
    ["pioneer", "", ["Anne", "Aux"]],
    ["away", "", ["Away", "Talk"]],
    ["inactive", "", ["Gone"]],
    ["all", "  ÉLI ", ["Élise"]],
    ["all", "eli", []],
    ["all", "jean morel", ["Jean"]],
    ["all", "aux", ["Aux", "AuxOld"]],
    ["inactive", "jean", []],
  ])("%s with search %j", (filter, search, expected) => {
    expect(filterPeople(people, search, filter, ctx).map((p) => p.id)).toEqual(expected);
  });
});

describe("card lines", () => {
  it.each<[Partial<Person>, string]>([
    [{ privileges: ["prayer"] }, "Proclamateur baptisé · 1 attribution"],
    [{ privileges: [] }, "Proclamateur baptisé · 0 attribution"],
    [{ privileges: ["prayer", "av"], pioneer: "auxiliary" }, "Proclamateur baptisé · Pionnier aux. · 2 attributions"],
    [{ status: "elder", roles: ["secretary", "cobe"], privileges: ["chairman"] }, "Ancien · Secrétaire"],
    [{ status: "ms", pioneer: "continuousAuxiliary", roles: ["accounts"] }, "Assistant ministériel · Pionnier aux. continu · Comptes"],
  ])("info line of %j", (extra, expected) => {
    expect(cardInfoLine(person("x", extra))).toBe(expected);
  });

  it.each<[string[], string]>([
    [[], "Aucune partie pour l’instant"],
    [["2025-02-24", "2025-03-10"], "Dernière partie : 10–16 mars"],
    [["2025-02-24", "2025-03-10", "2025-03-31"], "Prochaine partie : 31 mars – 6 avril"],
    [["2025-03-17", "2025-04-07"], "Prochaine partie : 17–23 mars"],
  ])("history line of weeks %j", (weeks, expected) => {
    expect(historyLine(weeks.map((weekOf) => ({ weekOf })), "2025-03-10")).toBe(expected);
  });

  it("writes the week in the form it is given", () => {
    const weeks = ["2024-11-25"].map((weekOf) => ({ weekOf }));
    expect(historyLine(weeks, "2025-03-10")).toBe("Dernière partie : 25 novembre – 1 décembre");
    expect(historyLine(weeks, "2025-03-10", shortWeekRangeLabel)).toBe("Dernière partie : 25 nov. – 1 déc.");
  });

  it.each<[Person["away"], string | undefined]>([
    [undefined, undefined],
    [[{ from: "2025-03-01", to: "2025-03-11" }], undefined],
    [[{ from: "2025-03-01", to: "2025-03-14" }], "Absent jusqu’au 14 mars"],
    [[{ from: "2025-03-12", to: "2025-03-12" }], "Absent jusqu’au 12 mars"],
    [[{ from: "2025-04-20", to: "2025-04-30" }, { from: "2025-03-20", to: "2025-03-21" }], "Absent dès le 20 mars"],
    [[{ from: "2026-01-02", to: "2026-01-05" }, { from: "2025-01-01", to: "2025-01-02" }], "Absent dès le 2 janvier"],
  ])("absence badge of %j on 2025-03-12", (away, expected) => {
    expect(awayBadgeText(person("x", { away }), "2025-03-12")).toBe(expected);
  });
});
