// The only mutations of the shared document that screens use. Each builds a
// whole new value and sets it under its key, every text it brings cut to the
// document's bound whichever field or list it came from; what it keeps of
// the stored value stays as stored.

import * as Y from "yjs";
import { assignmentKey } from "../domain/slots";
import { boundNew, boundValue, wholeAsShown } from "../domain/valueBound";
import { newId, type Person, type Week } from "./schema";

export interface AssignValue {
  personId?: string | null;
  name?: string | null;
  [key: string]: unknown;
}

export interface Actions {
  savePerson(person: Partial<Person>): string;
  /**
   * Sets the fields `change` gives (undefined removes one) on the person as
   * stored now, whole; false when there is no such person.
   */
  updatePerson(id: string, change: (stored: Person) => Partial<Person>): boolean;
  deletePerson(id: string): void;
  assign(weekOf: string, slot: string, value: AssignValue | null): void;
  assignMany(items: { weekOf: string; slot: string; personId: string }[]): void;
  clearWeeks(weeks: string[]): void;
  setProgram(weekOf: string, patch: Partial<Week>): void;
  setSetting(key: string, value: unknown): void;
}

function hasText(value: unknown): boolean {
  return typeof value === "string" ? value !== "" : value !== undefined && value !== null;
}

export function createActions(doc: Y.Doc, authorName: () => string, now: () => number = Date.now): Actions {
  const people = () => doc.getMap("people");
  const assignments = () => doc.getMap("assignments");

  const assign: Actions["assign"] = (weekOf, slot, value) => {
    const key = assignmentKey(weekOf, slot);
    if (!value || (!hasText(value.personId) && !hasText(value.name))) {
      assignments().delete(key);
      return;
    }
    assignments().set(key, boundValue({ ...value, at: now(), by: authorName() }));
  };

  return {
    savePerson(person) {
      const id = typeof person.id === "string" && person.id !== "" ? person.id : newId();
      people().set(id, { ...boundNew(person, people().get(id)), id, updatedAt: now() });
      return id;
    },
    updatePerson(id, change) {
      const stored = people().get(id);
      if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return false;
      const next: Record<string, unknown> = { ...(stored as Person) };
      for (const [key, value] of Object.entries(change(stored as Person))) {
        if (value === undefined) delete next[key];
        else next[key] = value;
      }
      people().set(id, { ...boundNew(next, stored), id, updatedAt: now() });
      return true;
    },
    deletePerson(id) {
      doc.transact(() => {
        people().delete(id);
        const map = assignments();
        const doomed: string[] = [];
        map.forEach((value, key) => {
          if ((value as { personId?: unknown } | null)?.personId === id) doomed.push(key);
        });
        for (const key of doomed) map.delete(key);
      });
    },
    assign,
    assignMany(items) {
      doc.transact(() => {
        for (const item of items) assign(item.weekOf, item.slot, { personId: item.personId });
      });
    },
    clearWeeks(weeks) {
      doc.transact(() => {
        const map = assignments();
        const prefixes = weeks.map((w) => w + "|");
        const doomed = [...map.keys()].filter((key) => prefixes.some((p) => key.startsWith(p)));
        for (const key of doomed) map.delete(key);
      });
    },
    setProgram(weekOf, patch) {
      const programs = doc.getMap("programs");
      const stored = programs.get(weekOf);
      const base = stored && typeof stored === "object" ? (stored as Week) : { weekOf, updatedAt: 0 };
      // The patch comes from the week as shown: what it leaves as shown stays as stored.
      programs.set(weekOf, { ...base, ...boundNew(wholeAsShown(patch, base), base), weekOf, updatedAt: now() });
    },
    setSetting(key, value) {
      doc.getMap("settings").set(key, boundValue(value));
    },
  };
}
