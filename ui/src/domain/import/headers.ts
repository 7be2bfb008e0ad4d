// Column titles of people lists in English, French, Spanish, Portuguese and
// German, the header row, and the program that wrote the file.

import { normalizeHeader } from "./fold";

export const importFieldLabels = {
  firstName: "Prénom",
  lastName: "Nom",
  fullName: "Nom complet",
  gender: "Sexe",
  status: "Statut",
  appointment: "Nomination (ancien, assistant)",
  elder: "Ancien (oui/non)",
  ms: "Assistant ministériel (oui/non)",
  pioneer: "Pionnier (type)",
  regularPioneer: "Pionnier permanent (oui/non)",
  auxPioneer: "Pionnier auxiliaire (oui/non)",
  specialPioneer: "Pionnier spécial (oui/non)",
  baptized: "Baptisé (oui/non)",
  baptism: "Date de baptême",
  birth: "Date de naissance",
  anointed: "Oint",
  group: "Groupe de prédication",
  family: "Famille",
  familyHead: "Chef de famille",
  phone: "Mobile",
  homePhone: "Téléphone fixe",
  email: "E-mail",
  address: "Adresse",
  address2: "Complément d’adresse",
  city: "Ville",
  state: "Région / État",
  zip: "Code postal",
  active: "Actif",
  notes: "Notes",
} as const;

export type ImportField = keyof typeof importFieldLabels;

/** The fields in the order of the mapping select. */
export const importFields = Object.keys(importFieldLabels) as ImportField[];

/** One entry per header cell: its field, or null when the column is ignored. */
export type ImportMapping = (ImportField | null)[];

// "mobile" and "e-mail" are listed twice within their own field; the index
// keeps one key for each.
export const importHeaderAliases: Record<ImportField, readonly string[]> = {
  firstName: ["first name", "firstname", "given name", "first", "prénom", "prenom", "nombre", "primer nombre", "primeiro nome",
    "nome próprio", "vorname", "rufname"],
  lastName: ["last name", "lastname", "surname", "family name", "last", "nom", "nom de famille", "apellido", "apellidos",
    "sobrenome", "último nome", "apelido", "nachname", "familienname"],
  fullName: ["name", "full name", "display name", "person", "publisher", "nom complet", "proclamateur", "nombre completo",
    "publicador", "nome", "nome completo", "vollständiger name", "verkündiger"],
  gender: ["gender", "sex", "sexe", "genre", "sexo", "género", "gênero", "geschlecht", "brother sister", "frère sœur"],
  status: ["status", "publisher type", "publisher status", "type", "statut", "estado", "situação", "stellung"],
  appointment: ["appt", "appointment", "appointments", "privilege", "privileges", "nomination", "privilèges", "nombramiento",
    "designação", "nomeação", "ernennung"],
  elder: ["elder", "ancien", "anciano", "ancião", "anciao", "ältester", "aeltester"],
  ms: ["ministerial servant", "ms", "servant", "assistant ministériel", "assistant", "siervo ministerial", "servo ministerial",
    "dienstamtgehilfe", "dag"],
  pioneer: ["pioneer", "pioneer status", "pioneer type", "pionnier", "précursor", "precursor", "pioneiro", "pionier"],
  regularPioneer: ["regular pioneer", "rp", "pionnier permanent", "pp", "precursor regular", "pioneiro regular",
    "allgemeiner pionier", "pionier allgemein"],
  auxPioneer: ["auxiliary pioneer", "continuous auxiliary", "continuous auxiliary pioneer", "ap", "pionnier auxiliaire", "pa",
    "precursor auxiliar", "pioneiro auxiliar", "hilfspionier"],
  specialPioneer: ["special pioneer", "sp", "pionnier spécial", "precursor especial", "pioneiro especial", "sonderpionier"],
  baptized: ["baptized", "baptised", "baptisé", "baptise", "bautizado", "batizado", "getauft"],
  baptism: ["baptism", "baptism date", "date of baptism", "baptized date", "baptême", "date de baptême", "date baptême",
    "bautismo", "fecha de bautismo", "batismo", "data de batismo", "taufe", "taufdatum"],
  birth: ["birth", "birth date", "birthdate", "date of birth", "dob", "birthday", "naissance", "date de naissance", "nacimiento",
    "fecha de nacimiento", "nascimento", "data de nascimento", "geburtsdatum", "geburtstag"],
  anointed: ["anointed", "oint", "ointe", "ungido", "gesalbt", "hope"],
  group: ["group", "field service group", "service group", "fsg", "groupe", "groupe de prédication", "groupe de service",
    "grupo", "grupo de servicio", "grupo de predicación", "grupo de campo", "dienstgruppe", "gruppe", "predigtdienstgruppe"],
  family: ["family", "household", "family group", "famille", "foyer", "familia", "família", "familie", "haushalt"],
  familyHead: ["head of household", "head of family", "family head", "household head", "hoh", "chef de famille",
    "cabeza de familia", "chefe de família", "familienoberhaupt", "haushaltsvorstand"],
  phone: ["mobile", "mobile phone", "cell", "cell phone", "cellphone", "phone", "telephone", "phone number", "portable",
    "téléphone", "téléphone portable", "móvil", "celular", "teléfono", "telefone", "telemóvel", "handy", "mobil",
    "mobilnummer", "telefon", "mobile"],
  homePhone: ["home phone", "landline", "home", "fixe", "téléphone fixe", "domicile", "teléfono fijo", "fijo", "telefone fixo",
    "fixo", "festnetz", "telefon privat"],
  email: ["email", "e-mail", "mail", "email address", "e-mail address", "courriel", "adresse e-mail", "correo",
    "correo electrónico", "endereço de e-mail", "e-mail-adresse", "e-mail"],
  address: ["address", "street", "street address", "address 1", "address line 1", "address_line1", "adresse", "rue",
    "dirección", "calle", "endereço", "morada", "rua", "anschrift", "straße", "strasse"],
  address2: ["address 2", "address line 2", "address_line2", "apartment", "apt", "complément", "complément d’adresse"],
  city: ["city", "town", "address_city", "ville", "commune", "ciudad", "localidad", "cidade", "stadt", "ort"],
  state: ["state", "province", "region", "address_state", "région", "estado provincia", "bundesland"],
  zip: ["zip", "zip code", "postal code", "address_postalcode", "postcode", "code postal", "cp", "código postal", "cep", "plz",
    "postleitzahl"],
  active: ["active", "inactive", "actif", "inactif", "activo", "inactivo", "ativo", "inativo", "aktiv", "untätig"],
  notes: ["notes", "note", "comments", "comment", "remarks", "remarques", "commentaire", "notas", "comentarios", "observações",
    "notizen", "bemerkungen"],
};

// Fields in the order their aliases are indexed; the first field to list a
// folded key keeps it.
const indexOrder: ImportField[] = ["firstName", "lastName", "fullName", "gender", "status", "appointment", "elder", "ms",
  "pioneer", "regularPioneer", "auxPioneer", "specialPioneer", "baptized", "baptism", "birth", "anointed", "group", "family",
  "familyHead", "phone", "homePhone", "email", "address", "address2", "state", "city", "zip", "active", "notes"];

export const headerAliasIndex: ReadonlyMap<string, ImportField> = (() => {
  const index = new Map<string, ImportField>();
  for (const field of indexOrder) {
    for (const alias of importHeaderAliases[field]) {
      const key = normalizeHeader(alias);
      if (!index.has(key)) index.set(key, field);
    }
  }
  return index;
})();

/** The field that a column title names, if any. */
export function recogniseHeader(cell: string): ImportField | undefined {
  return headerAliasIndex.get(normalizeHeader(cell));
}

/** The first of the first six rows with two recognised titles; a field maps to its first column. */
export function detectHeaderRow(rows: readonly (readonly string[])[]): { headerRow: number; mapping: ImportMapping } {
  for (let r = 0; r < Math.min(6, rows.length); r++) {
    const found = rows[r].map((cell) => recogniseHeader(cell) ?? null);
    if (found.filter((f) => f !== null).length < 2) continue;
    const taken = new Set<ImportField>();
    const mapping = found.map((field) => {
      if (field === null || taken.has(field)) return null;
      taken.add(field);
      return field;
    });
    return { headerRow: r, mapping };
  }
  return { headerRow: -1, mapping: [] };
}

export type SourceFormat = "hourglass" | "nwscheduler" | "quorvel" | "other";

export const sourceFormatLabels: Record<SourceFormat, string> = {
  hourglass: "Hourglass",
  nwscheduler: "NW Scheduler",
  quorvel: "TVL",
  other: "tableur",
};

export function detectSourceFormat(fileName: string, headerCells: readonly string[]): SourceFormat {
  if (headerCells.includes("Prénom") && headerCells.includes("Statut")) return "quorvel";
  const name = fileName.toLowerCase();
  if (name.includes("hourglass") || /hg[-_\s]/.test(name)) return "hourglass";
  if (name.includes("nws") || /nw ?scheduler/.test(name)) return "nwscheduler";
  return "other";
}

/** Labels shown for the keys that an update changes; other keys show as themselves. */
export const changeLabels: Readonly<Record<string, string>> = {
  status: "statut",
  gender: "sexe",
  pioneer: "pionnier",
  baptism: "baptême",
  birth: "naissance",
  anointed: "oint",
  group: "groupe",
  familyId: "famille",
  familyHead: "chef de famille",
  phone: "mobile",
  homePhone: "fixe",
  email: "e-mail",
  address: "adresse",
  active: "actif",
  notes: "notes",
};
