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
    claire: person("claire", "Claire", "Morel", { gender: "F" }),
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

const deleted = (side: "deleted-here" | "edited-here", map: string, key: string, field: string, kept: unknown): MergeNotice => ({
  kind: "deleted", side, map, key, field, kept, at: 1,
});
const double = (key: string, otherKey: string): MergeNotice => ({ kind: "double", map: "people", key, otherKey, field: "", kept: null, at: 1 });
const both = "sur un autre ordinateur en même temps";
const march = { from: "2027-03-03", to: "2027-03-17", meetings: "all" };
const twice = "sur deux ordinateurs en même temps : deux fiches existent. Ouvrez Personnes et supprimez celle en trop.";

describe("deletions met by an edit, and newcomers added twice", () => {
  it.each([
    ["a brother deleted here", deleted("deleted-here", "people", "jean", "", null),
      `Jean Dupont, supprimé sur cet ordinateur, a été modifié ${both} : sa fiche est gardée.`],
    ["a brother edited here", deleted("edited-here", "people", "jean", "", null),
      `Jean Dupont, modifié sur cet ordinateur, a été supprimé ${both} : sa fiche est gardée.`],
    ["a sister deleted here", deleted("deleted-here", "people", "claire", "", null),
      `Claire Morel, supprimée sur cet ordinateur, a été modifiée ${both} : sa fiche est gardée.`],
    ["a sister edited here", deleted("edited-here", "people", "claire", "", null),
      `Claire Morel, modifiée sur cet ordinateur, a été supprimée ${both} : sa fiche est gardée.`],
    ["a person no longer in the document", deleted("deleted-here", "people", "gone", "", null),
      `Une personne, supprimée sur cet ordinateur, a été modifiée ${both} : sa fiche a été gardée.`],
    ["a week deleted here", deleted("deleted-here", "programs", "2027-04-05", "", null),
      `Le programme de la semaine du 5 avril 2027, supprimé sur cet ordinateur, a été modifié ${both} : il est gardé.`],
    ["a week edited here", deleted("edited-here", "programs", "2027-04-05", "", null),
      `Le programme de la semaine du 5 avril 2027, modifié sur cet ordinateur, a été supprimé ${both} : il est gardé.`],
    ["an assignment", deleted("deleted-here", "assignments", "2027-04-05|mw.part.3", "", null),
      `Semaine du 5 avril 2027 · Lecture de la Bible : l’attribution, supprimée sur cet ordinateur, a été modifiée ${both} : elle est gardée.`],
    ["an absence deleted here", deleted("deleted-here", "people", "jean", "away", march),
      `Jean Dupont : l’absence du 3 au 17 mars, supprimée sur cet ordinateur, a été modifiée ${both} : elle est gardée.`],
    ["a sister's absence edited here, across two months", deleted("edited-here", "people", "claire", "away", { from: "2027-03-28", to: "2027-04-04" }),
      `Claire Morel : l’absence du 28 mars au 4 avril, modifiée sur cet ordinateur, a été supprimée ${both} : elle est gardée.`],
    ["an absence named by its position", deleted("deleted-here", "people", "jean", "away.1", { from: "2026-12-28", to: "2027-01-04" }),
      `Jean Dupont : l’absence du 28 décembre 2026 au 4 janvier 2027, supprimée sur cet ordinateur, a été modifiée ${both} : elle est gardée.`],
    ["an absence without its dates", deleted("edited-here", "people", "jean", "away", { note: "Vacances" }),
      `Jean Dupont : une absence, modifiée sur cet ordinateur, a été supprimée ${both} : elle est gardée.`],
    ["an absence of a person no longer in the document", deleted("deleted-here", "people", "gone", "away", march),
      `Une personne supprimée : l’absence du 3 au 17 mars, supprimée sur cet ordinateur, a été modifiée ${both} : elle est gardée.`],
    ["a contact deleted here", deleted("deleted-here", "people", "jean", "emergency", { name: "Paul Girard", phone: "06 00 00 00 00" }),
      `Jean Dupont : le contact en cas d’urgence Paul Girard, supprimé sur cet ordinateur, a été modifié ${both} : il est gardé.`],
    ["a contact edited here", deleted("edited-here", "people", "claire", "emergency", { name: "Luc  Morel" }),
      `Claire Morel : le contact en cas d’urgence Luc Morel, modifié sur cet ordinateur, a été supprimé ${both} : il est gardé.`],
    ["an outgoing talk", deleted("edited-here", "people", "jean", "outgoing", { date: "2027-03-12", congregation: "Les Lilas", talk: 12 }),
      `Jean Dupont : le discours à l’extérieur du 12 mars (Les Lilas), modifié sur cet ordinateur, a été supprimé ${both} : il est gardé.`],
    ["a week's part deleted here", deleted("deleted-here", "programs", "2027-04-05", "midweek.parts", blankMidweek().parts[2]),
      `Semaine du 5 avril 2027 : la partie « Lecture de la Bible », supprimée sur cet ordinateur, a été modifiée ${both} : elle est gardée.`],
    ["a week's part edited here", deleted("edited-here", "programs", "2027-04-05", "midweek.parts", { ...blankMidweek().parts[7], title: long }),
      `Semaine du 5 avril 2027 : la partie « Arrive toujours en retard le jeudi, prévenir le président d… », modifiée sur cet ordinateur, a été supprimée ${both} : elle est gardée.`],
    ["an element of another list, by its label", deleted("deleted-here", "people", "jean", "privileges", "prayer"),
      `Jean Dupont : l’élément « Prière » des attributions, supprimé sur cet ordinateur, a été modifié ${both} : il est gardé.`],
    ["a brother added twice", double("jean", "jean2"), `Jean Dupont a été ajouté ${twice}`],
    ["a sister added twice", double("claire", "claire2"), `Claire Morel a été ajoutée ${twice}`],
    ["a double named by the record still there", double("gone", "claire"), `Claire Morel a été ajoutée ${twice}`],
    ["a double whose records are gone", double("gone", "gone2"), `Une personne a été ajoutée ${twice}`],
  ])("%s", (_name, n, expected) => {
    expect(mergeNoticeText(n, doc)).toBe(expected);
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

  it("reads the kind of each notice, leaves out a deletion without its side and a kind it cannot word", () => {
    const read = readMergeNotices([
      { kind: "field", map: "people", key: "jean", field: "phone", kept: "06", at: 5 },
      { kind: "deleted", side: "deleted-here", map: "people", key: "jean", field: "", kept: null, at: 6 },
      { kind: "deleted", side: "edited-here", map: "people", key: "jean", field: "away", kept: march, at: 7 },
      { kind: "deleted", map: "people", key: "jean", field: "", kept: null, at: 8 },
      { kind: "deleted", side: "here", map: "people", key: "jean", field: "", kept: null, at: 9 },
      { kind: "double", map: "people", key: "jean", otherKey: "jean2", field: "", kept: null, at: 10 },
      { kind: "moved", map: "people", key: "jean", field: "", kept: null, at: 11 },
    ]);
    expect(read).toEqual([
      { map: "people", key: "jean", field: "phone", kept: "06", at: 5 },
      { kind: "deleted", side: "deleted-here", map: "people", key: "jean", field: "", kept: null, at: 6 },
      { kind: "deleted", side: "edited-here", map: "people", key: "jean", field: "away", kept: march, at: 7 },
      { kind: "double", map: "people", key: "jean", otherKey: "jean2", field: "", kept: null, at: 10 },
    ]);
    // The two sides of one deletion are two notices; a double found from either record is one.
    expect(mergeNoticeId(read[1])).not.toBe(mergeNoticeId({ ...read[1], side: "edited-here" }));
    expect(mergeNoticeId(read[1])).not.toBe(mergeNoticeId({ ...read[1], kind: undefined, side: undefined }));
    expect(mergeNoticeId(read[3])).toBe(mergeNoticeId({ ...read[3], key: "jean2", otherKey: "jean", at: 12 }));
    expect(mergeNoticeId(read[3])).not.toBe(mergeNoticeId({ ...read[3], otherKey: "jean3" }));
  });
});
