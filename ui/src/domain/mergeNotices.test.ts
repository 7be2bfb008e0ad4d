// @vitest-environment node
import { describe, expect, it } from "vitest";
import { blankMidweek, personFieldLabels, weekFieldLabels, type Person } from "../data/schema";
import { fieldLabel, mergeNoticeId, mergeNoticeText, readMergeNotices, shorten, type MergeNotice, type NoticeDocument } from "./mergeNotices";

const person = (id: string, firstName: string, lastName: string, extra: Partial<Person> = {}): Person => ({
  id, firstName, lastName, gender: "M", status: "publisher", privileges: [], active: true, ...extra,
});

const doc: NoticeDocument = {
  people: {
    jean: person("jean", "Jean", "Dupont", { familyId: "f1" }),
    marie: person("marie", "Marie", "Martin", { familyId: "f2", familyHead: true }),
  },
  programs: { "2027-04-05": { weekOf: "2027-04-05", updatedAt: 1, midweek: blankMidweek() } },
  auxClass: false,
};

const notice = (map: string, key: string, field: string, kept: unknown): MergeNotice => ({ map, key, field, kept, at: 1 });
const tail = "aussi été";
const elsewhere = "sur un autre ordinateur ; la valeur gardée est";
const long = "Arrive toujours en retard le jeudi, prévenir le président de la réunion avant de l’inscrire";

describe("merge notice texts", () => {
  it.each([
    ["a person's mobile", notice("people", "jean", "phone", "06 12 34 56 78"),
      `Jean Dupont : le mobile a ${tail} modifié ${elsewhere} « 06 12 34 56 78 ».`],
    ["a feminine field", notice("people", "jean", "address", "3 rue des Lilas"),
      `Jean Dupont : l’adresse a ${tail} modifiée ${elsewhere} « 3 rue des Lilas ».`],
    ["a feminine plural field, a long value shortened", notice("people", "jean", "notes", long),
      `Jean Dupont : les notes ont ${tail} modifiées ${elsewhere} « Arrive toujours en retard le jeudi, prévenir le président d… ».`],
    ["a masculine plural list", notice("people", "jean", "talks", [12, 45, 130]),
      `Jean Dupont : les discours publics ont ${tail} modifiés ${elsewhere} « 12, 45, 130 ».`],
    ["a list of keys, by their labels", notice("people", "jean", "privileges", ["prayer", "attendant"]),
      `Jean Dupont : les attributions ont ${tail} modifiées ${elsewhere} « Prière, Accueil ».`],
    ["one absence of a list", notice("people", "jean", "away.1", { from: "2027-04-01", to: "2027-04-10" }),
      `Jean Dupont : les absences ont ${tail} modifiées ${elsewhere} « 1 avril 2027 → 10 avril 2027 ».`],
    ["a key value by its label", notice("people", "jean", "status", "elder"),
      `Jean Dupont : le statut a ${tail} modifié ${elsewhere} « Ancien ».`],
    ["a boolean", notice("people", "jean", "active", false),
      `Jean Dupont : l’état actif a ${tail} modifié ${elsewhere} « non ».`],
    ["a date", notice("people", "jean", "baptism", "1998-07-12"),
      `Jean Dupont : la date de baptême a ${tail} modifiée ${elsewhere} « 12 juillet 1998 ».`],
    ["a family by its name", notice("people", "jean", "familyId", "f2"),
      `Jean Dupont : la famille a ${tail} modifiée ${elsewhere} « famille Martin ».`],
    ["a field emptied", notice("people", "jean", "email", null),
      `Jean Dupont : l’e-mail a ${tail} modifié sur un autre ordinateur ; la valeur gardée est vide.`],
    ["a person deleted since", notice("people", "gone", "phone", "01"),
      `Une personne supprimée : le mobile a ${tail} modifié ${elsewhere} « 01 ».`],
    ["a week's talk title", notice("programs", "2027-04-05", "weekend.talkTitle", "Qui est vraiment Dieu ?"),
      `Semaine du 5 avril 2027 : le titre du discours public a ${tail} modifié ${elsewhere} « Qui est vraiment Dieu ? ».`],
    ["a week's event", notice("programs", "2027-04-05", "event", "Assemblée régionale"),
      `Semaine du 5 avril 2027 : le nom de la semaine spéciale a ${tail} modifié ${elsewhere} « Assemblée régionale ».`],
    ["a week's parts", notice("programs", "2027-04-05", "midweek.parts", blankMidweek().parts.slice(0, 2)),
      `Semaine du 5 avril 2027 : les parties de la réunion de semaine ont ${tail} modifiées ${elsewhere} « Discours, Perles spirituelles ».`],
    ["an assignment, kept by name", notice("assignments", "2027-04-05|mw.part.3", "personId", "marie"),
      `Semaine du 5 avril 2027 · Lecture de la Bible : la personne attribuée a ${tail} modifiée ${elsewhere} « Marie Martin ».`],
    ["a weekend assignment of a person gone", notice("assignments", "2027-04-05|we.chairman", "personId", "gone"),
      `Semaine du 5 avril 2027 · Week-end · Président : la personne attribuée a ${tail} modifiée ${elsewhere} « une personne supprimée ».`],
    ["an unknown field", notice("people", "jean", "shoeSize", 44),
      `Jean Dupont : le champ « shoeSize » a ${tail} modifié ${elsewhere} « 44 ».`],
  ])("%s", (_name, n, expected) => {
    expect(mergeNoticeText(n, doc)).toBe(expected);
  });

  it("names every field of a person and of a week", () => {
    const personFields = ["firstName", "lastName", "gender", "status", "privileges", "active", "leftReason", "away", "outgoing", "studentTypes",
      "room", "familyId", "familyHead", "needs", "roles", "pioneer", "pioneerMonths", "appAccess", "language", "birth", "baptism", "anointed",
      "group", "phone", "homePhone", "email", "address", "emergency", "talks", "notes"];
    expect(Object.keys(personFieldLabels).sort()).toEqual([...personFields].sort());
    const weekFields = ["event", "midweek", "midweek.label", "midweek.bibleReading", "midweek.songs", "midweek.parts", "midweek.source",
      "weekend", "weekend.talkTitle", "weekend.wtTitle", "weekend.wtSong", "weekend.visitingSpeaker", "weekend.source"];
    expect(Object.keys(weekFieldLabels).sort()).toEqual([...weekFields].sort());
    // Agreement follows the article: plural labels start with "les", the others never do.
    for (const label of [...Object.values(personFieldLabels), ...Object.values(weekFieldLabels)])
      expect(label.name.startsWith("les ")).toBe(label.plural === true);
    expect(fieldLabel("people", "constructor").name).toBe("le champ « constructor »");
  });

  it("shortens on whole characters", () => {
    expect(shorten("abc", 3)).toBe("abc");
    expect(shorten("abcd", 3)).toBe("ab…");
    expect(shorten("😀😀😀😀", 3)).toBe("😀😀…");
  });
});

describe("reading notices", () => {
  it("keeps the well-formed ones and gives one identity to a notice told twice", () => {
    const read = readMergeNotices([
      { map: "people", key: "jean", field: "phone", kept: "06", at: 5 },
      { map: "people", key: "jean", field: "phone", kept: "06", at: 5 },
      { map: 3, key: "x" },
      null,
      "text",
      { map: "programs", key: "2027-04-05", kept: { a: 1 } },
    ]);
    expect(read).toEqual([
      { map: "people", key: "jean", field: "phone", kept: "06", at: 5 },
      { map: "people", key: "jean", field: "phone", kept: "06", at: 5 },
      { map: "programs", key: "2027-04-05", field: "", kept: { a: 1 }, at: 0 },
    ]);
    expect(mergeNoticeId(read[0])).toBe(mergeNoticeId(read[1]));
    expect(mergeNoticeId(read[0])).not.toBe(mergeNoticeId({ ...read[0], at: 6 }));
    expect(readMergeNotices({ not: "a list" })).toEqual([]);
  });
});
