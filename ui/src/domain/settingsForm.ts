// Rules of the settings screen's fields.

import type { Identity } from "../bridge/types";

/** The options of both meeting-day lists, values 1 (Monday) to 7. */
export const weekdayLabels: { value: number; label: string }[] = [
  "Lundi",
  "Mardi",
  "Mercredi",
  "Jeudi",
  "Vendredi",
  "Samedi",
  "Dimanche",
].map((label, i) => ({ value: i + 1, label }));

/**
 * The congregation name to store when the field is left, or undefined to
 * store nothing: a blank text, or the name already stored. Comparing with the
 * stored name keeps a visit to the field from writing over a newer name.
 */
export function congregationNameToStore(text: string, stored: unknown): string | undefined {
  const trimmed = text.trim();
  if (trimmed === "" || trimmed === stored) return undefined;
  return trimmed;
}

/** The user's name is sent whatever it is, the empty text included. */
export function userNameIdentity(text: string): Identity {
  return { userName: text.trim() };
}

/** A blank device name sends nothing. */
export function deviceNameIdentity(text: string): Identity | undefined {
  const trimmed = text.trim();
  return trimmed === "" ? undefined : { deviceName: trimmed };
}
