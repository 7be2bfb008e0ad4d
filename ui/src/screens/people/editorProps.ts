import type { Person } from "../../data/schema";
import type { LongStored } from "../../kit/CutNotice";
import type { PersonDraft } from "../../domain/people/personDraft";

/** What every tab of the person editor gets. */
export interface TabProps {
  draft: PersonDraft;
  /** Plain change of an optional field: an empty value leaves no key. */
  plain: (key: string, value: unknown) => void;
  /** Change that redoes roles and privileges. */
  recompute: (patch: Record<string, unknown>) => void;
  /** Change of a field that is always present (names, switches). */
  set: (key: string, value: unknown) => void;
  people: readonly Person[];
  /** A text field whose stored text is longer than the editor shows. */
  longStored?: (key: keyof Person) => LongStored | undefined;
}
