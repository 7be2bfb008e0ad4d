import type { Slot } from "../../domain/slots";
import type { Assignment, Person } from "../../data/schema";

/** What every chip of the shown week shares. */
export interface ChipProps {
  week: string;
  assignments: Readonly<Record<string, Assignment>>;
  peopleById: ReadonlyMap<string, Person>;
  open: (slot: Slot) => void;
}
