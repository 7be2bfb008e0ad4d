// French agreement with a count: the singular for 0 and 1, the plural from 2.

/** The word agreeing with `n`; the plural is the singular with an "s" unless given. */
export function agree(n: number, singular: string, pluralForm: string = singular + "s"): string {
  return Math.abs(n) >= 2 ? pluralForm : singular;
}

/** "0 partie", "1 partie", "3 parties". */
export function counted(n: number, singular: string, pluralForm?: string): string {
  return `${n} ${agree(n, singular, pluralForm)}`;
}
