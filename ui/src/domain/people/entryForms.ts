// The small forms of a person's lists (an absence, an outgoing talk, an
// emergency contact): what is typed, whether anything is, and why it cannot
// be added as it is.
import type { Away, EmergencyContact, Outgoing } from "../../data/schema";
import { awayFromForm, canAddAway, type AwayInput, canAddOutgoing, emergencyFromForm, outgoingFromForm } from "./personDraft";

export type AwayEntry = AwayInput;
export const emptyAway: AwayEntry = { from: "", to: "", meetings: "all", note: "" };
export const awayTyped = (e: AwayEntry) => e.from !== "" || e.to !== "" || e.note.trim() !== "";
export function awayProblem(e: AwayEntry): string | null {
  if (canAddAway(e.from, e.to)) return null;
  if (e.from === "" || e.to === "") return "Indiquez les dates « Du » et « Au » de l’absence.";
  return "La date « Au » précède la date « Du ».";
}
export const awayOf = (e: AwayEntry): Away => awayFromForm(e);

export interface TalkEntry {
  date: string;
  congregation: string;
  talk: string;
}
export const emptyTalk: TalkEntry = { date: "", congregation: "", talk: "" };
export const talkTyped = (e: TalkEntry) => e.date !== "" || e.congregation.trim() !== "" || e.talk !== "";
export const talkProblem = (e: TalkEntry): string | null =>
  canAddOutgoing(e.date, e.congregation) ? null : "Indiquez la date et l’assemblée du discours.";
export const talkOf = (e: TalkEntry): Outgoing => outgoingFromForm(e.date, e.congregation, e.talk);

export interface ContactEntry {
  name: string;
  relation: string;
  phone: string;
}
export const emptyContact: ContactEntry = { name: "", relation: "", phone: "" };
export const contactTyped = (e: ContactEntry) => e.name.trim() !== "" || e.relation.trim() !== "" || e.phone.trim() !== "";
export const contactProblem = (e: ContactEntry): string | null => (e.name.trim() !== "" ? null : "Indiquez le nom du contact.");
export const contactOf = (e: ContactEntry): EmergencyContact => emergencyFromForm(e.name, e.relation, e.phone);
