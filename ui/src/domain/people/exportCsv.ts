// The people list as a CSV file for a spreadsheet; the people import
// recognises it as its own format and reads it back.

import type { Person } from "../../data/schema";
import type { Pioneer, Status } from "../vocabulary";
import { guardFormula } from "./csvGuard";

export const exportStatusLabels: Record<Status, string> = {
  elder: "Ancien",
  ms: "Assistant ministériel",
  publisher: "Proclamateur",
  unbaptized: "Non baptisé",
  student: "Élève",
};

export const exportPioneerLabels: Record<Pioneer, string> = {
  regular: "Pionnier permanent",
  special: "Pionnier spécial",
  continuousAuxiliary: "Pionnier auxiliaire continu",
  auxiliary: "Pionnier auxiliaire",
  missionary: "Missionnaire",
};

type CellOf = (person: Person, familyName: (familyId: string) => string) => string;

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const yes = (value: unknown): string => (value === true ? "oui" : "");

export const exportColumns: { title: string; cell: CellOf }[] = [
  { title: "Prénom", cell: (p) => text(p.firstName) },
  { title: "Nom", cell: (p) => text(p.lastName) },
  { title: "Sexe", cell: (p) => (p.gender === "F" ? "F" : "M") },
  { title: "Statut", cell: (p) => exportStatusLabels[p.status as Status] ?? "" },
  { title: "Pionnier", cell: (p) => (p.pioneer ? (exportPioneerLabels[p.pioneer as Pioneer] ?? "") : "") },
  { title: "Baptême", cell: (p) => text(p.baptism) },
  { title: "Naissance", cell: (p) => text(p.birth) },
  { title: "Oint", cell: (p) => yes(p.anointed) },
  { title: "Groupe", cell: (p) => text(p.group) },
  { title: "Famille", cell: (p, familyName) => (typeof p.familyId === "string" && p.familyId !== "" ? familyName(p.familyId) : "") },
  { title: "Chef de famille", cell: (p) => yes(p.familyHead) },
  { title: "Mobile", cell: (p) => text(p.phone) },
  { title: "Téléphone fixe", cell: (p) => text(p.homePhone) },
  { title: "E-mail", cell: (p) => text(p.email) },
  { title: "Adresse", cell: (p) => text(p.address) },
  { title: "Actif", cell: (p) => (p.active === true ? "oui" : "non") },
  { title: "Notes", cell: (p) => text(p.notes) },
];

export function csvQuote(cell: string): string {
  return /[";,\n\r]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell;
}

const collator = new Intl.Collator("fr");

/** The whole file's text, byte-order mark first, for the people in list order. */
export function exportPeopleCsv(people: readonly Person[]): string {
  const familyName = (familyId: string): string => {
    const members = people.filter((p) => p.familyId === familyId);
    const head = members.find((p) => p.familyHead === true) ?? members[0];
    return head ? `${text(head.firstName)} ${text(head.lastName)}` : "";
  };
  const rows = [...people].sort((a, b) => collator.compare(text(a.lastName) + text(a.firstName), text(b.lastName) + text(b.firstName)));
  const lines = [exportColumns.map((c) => csvQuote(c.title)).join(";")];
  for (const person of rows) {
    lines.push(exportColumns.map((c) => csvQuote(guardFormula(c.cell(person, familyName)))).join(";"));
  }
  return "\uFEFF" + lines.map((line) => line + "\r\n").join("");
}

/** "tvl-personnes-" and the UTC date of the instant. */
export function exportFileName(now: number): string {
  return `tvl-personnes-${new Date(now).toISOString().slice(0, 10)}.csv`;
}
