// @vitest-environment node
import { describe, expect, it } from "vitest";
import { normalizeHeader } from "./fold";
import { detectHeaderRow, detectSourceFormat, headerAliasIndex, importFieldLabels, importFields, importHeaderAliases, recogniseHeader } from "./headers";

describe("alias table", () => {
  it("holds 306 entries over 29 fields and 287 distinct keys, none claimed by two fields", () => {
    expect(importFields).toHaveLength(29);
    expect(Object.keys(importHeaderAliases)).toEqual(expect.arrayContaining(importFields));
    expect(Object.values(importHeaderAliases).flat()).toHaveLength(306);
    expect(headerAliasIndex.size).toBe(287);
    for (const field of importFields) {
      for (const alias of importHeaderAliases[field]) expect(headerAliasIndex.get(normalizeHeader(alias)), alias).toBe(field);
    }
  });

  it("the mapping labels follow the table order", () => {
    expect(Object.values(importFieldLabels).slice(0, 4)).toEqual(["Prénom", "Nom", "Nom complet", "Sexe"]);
    expect(importFields.at(-1)).toBe("notes");
  });

  it.each([
    // English
    ["First Name", "firstName"], ["Surname", "lastName"], ["Publisher", "fullName"], ["Brother/Sister", "gender"],
    ["Publisher Type", "status"], ["Appt", "appointment"], ["Field Service Group", "group"], ["Head of Household", "familyHead"],
    ["Cell Phone", "phone"], ["Home Phone", "homePhone"], ["E-mail Address", "email"], ["Address Line 1", "address"],
    ["address_line2", "address2"], ["Zip Code", "zip"], ["Date of Birth", "birth"], ["Baptism Date", "baptism"],
    // French
    ["Prénom", "firstName"], ["Nom de famille", "lastName"], ["Frère/Sœur", "gender"], ["Statut", "status"],
    ["Date de baptême", "baptism"], ["Groupe de prédication", "group"], ["Téléphone fixe", "homePhone"], ["Courriel", "email"],
    ["Complément d’adresse", "address2"], ["Code postal", "zip"], ["Inactif", "active"], ["Remarques", "notes"], ["Ointe", "anointed"],
    // Spanish
    ["Nombre", "firstName"], ["Apellidos", "lastName"], ["Género", "gender"], ["Nombramiento", "appointment"],
    ["Precursor regular", "regularPioneer"], ["Fecha de nacimiento", "birth"], ["Teléfono fijo", "homePhone"], ["Dirección", "address"],
    // Portuguese
    ["Nome próprio", "firstName"], ["Último nome", "lastName"], ["Nome", "fullName"], ["Situação", "status"], ["Ancião", "elder"],
    ["Data de batismo", "baptism"], ["Telemóvel", "phone"], ["Observações", "notes"], ["Pioneiro auxiliar", "auxPioneer"],
    // German
    ["Vorname", "firstName"], ["Nachname", "lastName"], ["Verkündiger", "fullName"], ["Geschlecht", "gender"],
    ["Ältester", "elder"], ["DAG", "ms"], ["Taufdatum", "baptism"], ["Straße", "address"], ["PLZ", "zip"], ["Untätig", "active"],
    ["Sonderpionier", "specialPioneer"], ["Haushaltsvorstand", "familyHead"],
  ])("%j is %s", (title, field) => expect(recogniseHeader(title)).toBe(field));

  it.each(["Âge", "Couleur", "", "Prénom 2", "ID"])("%j is not recognised", (title) => expect(recogniseHeader(title)).toBeUndefined());
});

describe("detectHeaderRow", () => {
  const titles = ["Nom", "Prénom", "Remarque libre", "Sexe"];
  const data = ["Dupont", "Jean", "x", "H"];

  it("the third non-empty row is found below two lines of other text", () => {
    expect(detectHeaderRow([["Liste des proclamateurs"], ["Export du 3 mars", "Nom"], titles, data])).toEqual({
      headerRow: 2,
      mapping: ["lastName", "firstName", null, "gender"],
    });
  });

  it("the seventh row is too late", () => {
    const rows = [["a"], ["b"], ["c"], ["d"], ["e"], ["f"], titles, data];
    expect(detectHeaderRow(rows)).toEqual({ headerRow: -1, mapping: [] });
  });

  it("a field maps to its first column only", () => {
    expect(detectHeaderRow([["Mobile", "Nom", "Portable", "Téléphone"]]).mapping).toEqual(["phone", "lastName", null, null]);
  });
});

describe("detectSourceFormat", () => {
  it.each([
    ["tvl-personnes-2026-01-01.csv", ["Prénom", "Nom", "Statut"], "quorvel"],
    ["hourglass-export.csv", ["Prénom", "Nom", "Statut"], "quorvel"],
    ["liste.csv", ["prénom", "Statut"], "other"],
    ["Hourglass publishers.xlsx", ["First Name"], "hourglass"],
    ["HG_export.csv", [], "hourglass"],
    ["hg export.csv", [], "hourglass"],
    ["thg.csv", [], "other"],
    ["NWS people.csv", [], "nwscheduler"],
    ["nw scheduler.csv", [], "nwscheduler"],
    ["NWScheduler.csv", [], "nwscheduler"],
    ["liste.csv", [], "other"],
  ])("%j with %j is %s", (name, cells, format) => expect(detectSourceFormat(name, cells)).toBe(format));
});
