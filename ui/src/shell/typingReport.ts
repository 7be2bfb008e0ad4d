// The native side holds, in memory, what the page has typed and not recorded
// yet, named as the user reads it. The web process may die: the page loaded
// again reads that list first, then says what was lost with it.

import { api } from "../bridge/api";
import { typedNow, watchHeldEdits, type TypedWork } from "../kit/heldEdits";

/** Far more than the forms a page holds at once; the native side holds as many. */
export const MAX_FORMS = 32;
const MAX_WHO = 120;
// A burst of keys is reported once it settles.
const SETTLE_MS = 250;
// Changes that no event announces (a write ending) are caught by this sweep.
const SWEEP_MS = 2000;

// Cut by characters, never inside one.
const short = (who: string) => Array.from(who).slice(0, MAX_WHO).join("");
const whose = (who: string) => (who === "" ? "" : ` pour ${short(who)}`);

/** One piece of typed work as the restart's notice names it. */
export function typingPhrase({ work, who }: TypedWork): string {
  switch (work) {
    case undefined:
      return "un texte saisi dans un champ";
    case "person":
      return who === "" ? "une nouvelle personne" : `les modifications de la fiche « ${short(who)} »`;
    case "away":
      return `une absence${whose(who)}`;
    case "talk":
      return `un discours à l’extérieur${whose(who)}`;
    case "contact":
      return `un contact d’urgence${whose(who)}`;
    case "week":
      return "le motif d’une semaine";
    case "import":
      return "l’import de personnes préparé";
    case "list":
      return "une liste de noms";
    case "guest":
      return `un orateur invité${whose(who)}`;
    default:
      return "une saisie en cours";
  }
}

/** What the page holds typed now, each named once, within the bound. */
export function typingPhrases(): string[] {
  return [...new Set(typedNow().map(typingPhrase))].slice(0, MAX_FORMS);
}

/** "a", "a et b", "a, b et c". */
function listed(items: readonly string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} et ${items[items.length - 1]}`;
}

/** The restart's notice; `lost` undefined when the native side could not say. */
export function restartText(lost: readonly string[] | undefined): string {
  const lead = "L’affichage a redémarré après un incident ; les données enregistrées sont intactes.";
  if (lost === undefined) return `${lead} Ce qui était en cours de saisie a pu être perdu.`;
  if (lost.length === 0) return lead;
  return `${lead} Ce qui était en cours de saisie a été perdu : ${listed(lost)}.`;
}

let lost: Promise<string[] | undefined> | undefined;

/** What the page before the restart held typed, read once. */
export function lostAtRestart(): Promise<string[] | undefined> {
  lost ??= api.typing.held().then(
    (held) => (Array.isArray(held) ? held.filter((h): h is string => typeof h === "string") : undefined),
    () => undefined,
  );
  return lost;
}

/**
 * Reports what the page holds typed whenever it may have changed. A page
 * loaded again after a restart first reads what the one before held.
 */
export function startTypingReport(restarted: boolean): () => void {
  let ended = false;
  let last: string | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let sending: Promise<unknown> = Promise.resolve();
  const flush = () => {
    timer = undefined;
    if (ended) return;
    const now = typingPhrases();
    const text = JSON.stringify(now);
    if (text === last) return;
    last = text;
    // One after the other: the native side keeps the latest.
    sending = sending.then(() => api.typing.report(now)).catch(() => undefined);
  };
  const schedule = () => {
    if (timer === undefined && !ended) timer = setTimeout(flush, SETTLE_MS);
  };
  const stops: (() => void)[] = [];
  const begin = () => {
    if (ended) return;
    for (const name of ["input", "change", "click", "keyup"]) {
      document.addEventListener(name, schedule, true);
      stops.push(() => document.removeEventListener(name, schedule, true));
    }
    stops.push(watchHeldEdits(schedule));
    const sweep = setInterval(schedule, SWEEP_MS);
    stops.push(() => clearInterval(sweep));
    // What the page before held is replaced at once.
    flush();
  };
  void (restarted ? lostAtRestart() : Promise.resolve()).then(begin);
  return () => {
    ended = true;
    if (timer !== undefined) clearTimeout(timer);
    for (const stop of stops) stop();
  };
}
