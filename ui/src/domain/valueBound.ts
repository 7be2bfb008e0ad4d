// One bound per value written to the document, the same as the import's: a
// name, a note or a setting fits far below it, and a text pasted by mistake
// (a whole file) cannot cost the window its responsiveness nor every other
// computer the copy.

import { MAX_VALUE_CHARS } from "./import/importLimits";
import { sameValue } from "../data/schema";

export { MAX_VALUE_CHARS };

/** An absence's reason, as short typed here as sent from a phone. */
export const AWAY_NOTE_CHARS = 200;

/** The text cut to `max` UTF-16 units, never between the two halves of a pair. */
export function cutText(text: string, max: number = MAX_VALUE_CHARS): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

/** Longest text drawn whole where a name is shown in a narrow place. */
export const SHOWN_NAME_CHARS = 160;

/**
 * A name as drawn in the sidebar or a subtitle: whole at any real length,
 * a mistaken paste drawn as its start and "…" so that it does not push the
 * rest of the window away.
 */
export function shownName(text: string, max: number = SHOWN_NAME_CHARS): string {
  return text.length <= max ? text : `${cutText(text, max - 1)}…`;
}

/** Typing stopped at the bound: "Ce champ est limité à 200 caractères." */
export function boundReachedText(max: number = MAX_VALUE_CHARS): string {
  return `Ce champ est limité à ${max.toLocaleString("fr-FR")} caractères.`;
}

/** "Le texte collé fait plus de 4 000 caractères : il est coupé." */
export function cutNoticeText(max: number = MAX_VALUE_CHARS): string {
  return `Le texte collé fait plus de ${max.toLocaleString("fr-FR")} caractères : il est coupé.`;
}

/**
 * The value with every text in it cut to the bound, lists and records
 * included; the same object when nothing is over it.
 */
export function boundValue<T>(value: T, max: number = MAX_VALUE_CHARS): T {
  if (typeof value === "string") return cutText(value, max) as T;
  if (Array.isArray(value)) {
    let changed = false;
    const out = value.map((item) => {
      const bounded = boundValue(item, max);
      if (bounded !== item) changed = true;
      return bounded;
    });
    return (changed ? out : value) as T;
  }
  if (value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    let out: Record<string, unknown> | undefined;
    for (const [key, item] of Object.entries(value)) {
      const bounded = boundValue(item, max);
      if (bounded !== item) (out ??= { ...(value as Record<string, unknown>) })[key] = bounded;
    }
    return (out ?? value) as T;
  }
  return value;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype;

/**
 * The value a write stores over `stored`: what it keeps of the stored value
 * as it is stays whole, however long (stored by an earlier build or another
 * computer), and only what it brings is cut to the bound, entry by entry and
 * key by key.
 */
export function boundNew<T>(value: T, stored: unknown, max: number = MAX_VALUE_CHARS): T {
  if (sameValue(value, stored)) return value;
  if (Array.isArray(value)) {
    const before = Array.isArray(stored) ? stored : [];
    let changed = false;
    const out = value.map((item, i) => {
      const kept = before.some((s) => sameValue(s, item)) ? item : boundNew(item, before[i], max);
      if (kept !== item) changed = true;
      return kept;
    });
    return (changed ? out : value) as T;
  }
  if (isRecord(value)) {
    const before = isRecord(stored) ? stored : {};
    let out: Record<string, unknown> | undefined;
    for (const [key, item] of Object.entries(value)) {
      const kept = boundNew(item, before[key], max);
      if (kept !== item) (out ??= { ...value })[key] = kept;
    }
    return (out ?? value) as T;
  }
  return boundValue(value, max);
}

/**
 * A value built from what a screen shows of `stored` (its texts cut to the
 * bound), with each part still as shown given back as stored, whole.
 */
export function wholeAsShown<T>(value: T, stored: unknown, max: number = MAX_VALUE_CHARS): T {
  if (sameValue(boundValue(stored, max), value)) return stored as T;
  if (!isRecord(value) || !isRecord(stored)) return value;
  let out: Record<string, unknown> | undefined;
  for (const [key, item] of Object.entries(value)) {
    const whole = wholeAsShown(item, stored[key], max);
    if (whole !== item) (out ??= { ...value })[key] = whole;
  }
  return (out ?? value) as T;
}

/**
 * The text behind `shown` (a screen's copy, cut to the bound): `stored`
 * whole when it is that text, else `shown` itself.
 */
export function wholeOf(shown: string, stored: string | undefined, max: number = MAX_VALUE_CHARS): string {
  return stored !== undefined && stored.length > shown.length && cutText(stored, max) === shown ? stored : shown;
}

/**
 * A field that shows `stored` cut to the bound and holds `text` now: how long
 * the stored text is when the field shows only its start (and whether the
 * field was changed since), and the text a write stores, the stored one whole
 * while the field shows it unchanged.
 */
export function longField(
  stored: string,
  text: string,
  max: number = MAX_VALUE_CHARS,
): { long: { chars: number; edited: boolean } | undefined; value: string } {
  const shown = cutText(stored, max);
  const edited = text !== shown;
  return {
    long: stored.length > max ? { chars: stored.length, edited } : undefined,
    value: edited ? text : stored,
  };
}

/** Under a field whose stored text is longer than the field shows. */
export function longValueText(total: number, max: number = MAX_VALUE_CHARS): string {
  const n = (v: number) => v.toLocaleString("fr-FR");
  return `Ce texte fait ${n(total)} caractères ; seuls les ${n(max)} premiers sont affichés. Il est gardé entier tant que vous ne le modifiez pas.`;
}

/** The same field once changed: what is saved is the text shown. */
export function longValueEditedText(max: number = MAX_VALUE_CHARS): string {
  return `Modifié, ce texte est enregistré tel qu’affiché : ses ${max.toLocaleString("fr-FR")} premiers caractères.`;
}
