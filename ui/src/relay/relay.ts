// The relay seen from this page: its configuration in the document, the
// invitations, and the exchange that publishes feeds and notices and brings
// language choices and absence requests back.

import * as Y from "yjs";
import type { Away, Person } from "../data/schema";
import { optList } from "../data/schema";
import { overlaySettings } from "../data/hooks";
import { thisWeek, toIsoDate } from "../domain/dates";
import { AWAY_NOTE_CHARS } from "../domain/valueBound";
import { personName } from "../domain/vocabulary";
import { newRelaySpaceId, randomToken } from "./encoding";
import { RelayClient, RelayError, type InboxItem, type RelayTransport } from "./client";
import { buildPersonFeed, personNotices, type AwayRequest, type DocSnapshot } from "./feed";
import { inboxLabel, openBox, personKeys, type SealedBox } from "./linkKeys";
import { agree, counted } from "../domain/plural";

export const defaultRelayEndpoint = "https://relais.tvl.example";
export const relayPeriodMs = 120_000;

export interface RelayConfig {
  url: string;
  space: string;
  adminToken: string;
}

export interface Invitation {
  secret: string;
  createdAt: number;
}

export interface RelayState {
  busy: boolean;
  error?: string;
  lastSync?: number;
  /** Inbox items of the last run that could not be read or were refused by a bound; absent when none. */
  ignored?: number;
  /** Inbox items of the last run read and recorded whose acknowledgement waits for the next run; absent when none. */
  recorded?: number;
}

/**
 * The save that inbox items wait for did not end within its bound: it goes
 * on by itself, and nothing is acknowledged until a later run sees it done.
 */
export class SavePending extends Error {
  constructor(cause: string) {
    super(cause);
    this.name = "SavePending";
  }
}

export interface RelayDeps {
  doc: Y.Doc;
  transport: RelayTransport;
  /** Hands an update to the native store and resolves once it holds it. */
  push?: (update: Uint8Array) => Promise<unknown>;
  /**
   * Resolves once everything recorded so far is on disk, or rejects with the
   * save's failure (a SavePending when the disk did not answer in time).
   * Inbox items are acknowledged only after it.
   */
  saved?: () => Promise<unknown>;
  /** How long one run may spend on the inbox (milliseconds). */
  inboxBudgetMs?: number;
  now?: () => number;
  /** The document's plain copy at this moment (a fresh one by default). */
  snapshot?: () => DocSnapshot;
}

/** What one reading of the inbox did. */
export interface InboxOutcome {
  /** Items that could not be read or were refused by a bound (those without an id stay at the relay). */
  unreadable: number;
  /** Whether a handled item changed the document. */
  changed: boolean;
  /** Acknowledgements refused by the relay, and the last refusal's text. */
  refused: number;
  refusal?: string;
  /** Acknowledgements that got no answer (the relay out of reach, out of time), and the last one's text. */
  failed: number;
  failure?: string;
  /** Items not read for want of time (and those read, when their save failed). */
  unhandled: number;
  /** Items read and recorded whose acknowledgement did not fit in the run: sent at the next. */
  recorded: number;
  /** Why nothing was acknowledged: the document holding the items could not be saved. */
  saveFailure?: string;
  /** Why nothing was acknowledged yet: the save is still under way (its cause). */
  savePending?: string;
}

/** Time that one run may spend on the inbox; what is left comes at the next run. */
export const inboxBudgetMs = 30_000;
/** Acknowledgements in flight at once: the native side keeps workers for everything else. */
const ackLanes = 2;
/** Largest plaintext of a phone's message; an away or preferences message takes a few hundred bytes. */
export const inboxPlainBytes = 4096;
/** The same bound on a box's ciphertext text (unpadded base64 of the plaintext and its 16-byte tag). */
const inboxCipherChars = Math.ceil(((inboxPlainBytes + 16) * 4) / 3);
/** The keys an away message may carry into the shared document. */
const awayKeys = ["kind", "id", "from", "to", "meetings", "note", "for", "sentAt"] as const;

/** Longest stretch of inbox work between two turns of the page's event loop. */
const sliceMs = 20;

/** How the forwarder's texts begin when the relay could not be reached at all. */
const unreachablePrefix = "Relais injoignable";

/** A text's 32-bit FNV-1a hash over its UTF-16 units. */
function hashOf(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return h >>> 0;
}

/**
 * The items of one inbox list that a run handled, kept as their places in the
 * list, with an open table of their ids' hashes to tell an id already met.
 * A list may hold hundreds of thousands of tiny items: a text and a set entry
 * for each would cost the page more than the list itself.
 */
export class HandledItems {
  /** Places of the handled items, in the order met. */
  readonly places: number[] = [];
  private slots = new Int32Array(1024).fill(-1);
  private hashes = new Uint32Array(1024);

  /** `idAt(place)` reads the id of the item at that place again. */
  constructor(private readonly idAt: (place: number) => string) {}

  get size(): number {
    return this.places.length;
  }

  /** Adds the item at `place`; false when an earlier item has the same id. */
  add(id: string, place: number): boolean {
    const hash = hashOf(id);
    const mask = this.slots.length - 1;
    let slot = hash & mask;
    for (; this.slots[slot] >= 0; slot = (slot + 1) & mask) {
      if (this.hashes[slot] === hash && this.idAt(this.slots[slot]) === id) return false;
    }
    this.slots[slot] = place;
    this.hashes[slot] = hash;
    this.places.push(place);
    if (this.places.length * 2 > this.slots.length) this.grow();
    return true;
  }

  private grow(): void {
    const slots = new Int32Array(this.slots.length * 2).fill(-1);
    const hashes = new Uint32Array(slots.length);
    const mask = slots.length - 1;
    for (let i = 0; i < this.slots.length; i++) {
      if (this.slots[i] < 0) continue;
      let slot = this.hashes[i] & mask;
      while (slots[slot] >= 0) slot = (slot + 1) & mask;
      slots[slot] = this.slots[i];
      hashes[slot] = this.hashes[i];
    }
    this.slots = slots;
    this.hashes = hashes;
  }
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

const languages = new Set(["fr", "en", "es", "pt", "de"]);
const datePattern = /^\d{4}-\d{2}-\d{2}$/;

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function isText(v: unknown, max: number): v is string {
  return typeof v === "string" && v.length <= max;
}

export function isPrefsMessage(v: unknown): v is { kind: "prefs"; id: string; lang: string; sentAt: number } {
  return isObject(v) && v.kind === "prefs" && isText(v.id, 64) && languages.has(v.lang as string) && typeof v.sentAt === "number";
}

export function isAwayMessage(v: unknown): v is Record<string, unknown> & { id: string; from: string; to: string; for: string[] } {
  if (!isObject(v) || v.kind !== "away" || !isText(v.id, 64)) return false;
  if (typeof v.from !== "string" || typeof v.to !== "string" || !datePattern.test(v.from) || !datePattern.test(v.to)) return false;
  if (v.from > v.to) return false;
  if ("meetings" in v && !["all", "midweek", "weekend"].includes(v.meetings as string)) return false;
  if ("note" in v && !isText(v.note, AWAY_NOTE_CHARS)) return false;
  const list = v.for;
  if (!Array.isArray(list) || list.length < 1 || list.length > 12 || !list.every((x) => typeof x === "string")) return false;
  return typeof v.sentAt === "number";
}

/**
 * Whether an inbox item's id can name it in its acknowledgement: a text
 * that comes back as itself once written as UTF-8, so no lone surrogate.
 */
export function isUsableItemId(id: unknown): id is string {
  return typeof id === "string" && id !== "" && !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(id);
}

/** Whether the address names a user or a password before its host (an "@" there). */
export function hasCredentials(address: string): boolean {
  const authority = /^[^:/?#]*:\/\/([^/?#\\]*)/.exec(address)?.[1];
  return authority !== undefined && authority.includes("@");
}

export function inviteUrl(address: string, space: string, personId: string, secret: string): string {
  const query = new URLSearchParams([
    ["s", space],
    ["p", personId],
    ["k", secret],
  ]);
  return `${address.replace(/\/+$/, "")}/#${query.toString()}`;
}

export function allowedTargets(snapshot: DocSnapshot, senderId: string, ids: readonly string[]): string[] {
  if (!Object.hasOwn(snapshot.people, senderId)) return [];
  const sender = snapshot.people[senderId];
  const family = new Set<string>();
  if (sender?.familyHead === true && sender.familyId) {
    for (const [id, p] of Object.entries(snapshot.people)) if (p?.familyId === sender.familyId) family.add(id);
  }
  const out: string[] = [];
  for (const id of ids) {
    if (out.includes(id)) continue;
    if (id === senderId || family.has(id)) out.push(id);
  }
  return out;
}

export function awayFromRequest(request: Pick<AwayRequest, "from" | "to" | "meetings" | "note">): Away {
  const away: Away = { from: request.from, to: request.to };
  if (request.meetings && request.meetings !== "all") away.meetings = request.meetings;
  away.note = typeof request.note === "string" && request.note !== "" ? `${request.note} (app)` : "déclarée dans l’app";
  return away;
}

export function hasSameAway(person: Pick<Person, "away">, away: Away): boolean {
  const scope = (a: Away) => a.meetings ?? "all";
  return optList(person.away).some((a) => a && a.from === away.from && a.to === away.to && scope(a) === scope(away));
}

/** The user's decision on a request, kept in the map `decisions` under the request's id. */
export interface AwayDecision {
  status: "applied" | "declined";
  decidedAt: number;
}

function isDecision(v: unknown): v is AwayDecision {
  return isObject(v) && (v.status === "applied" || v.status === "declined") && typeof v.decidedAt === "number";
}

/**
 * The requests as the user decided them. Two computers may record one request
 * at once; a merge then keeps one whole record, possibly the other computer's
 * "pending" one. The decision has a key of its own that only a decision
 * writes, so it is read first and survives any merge of the records.
 */
export function decidedRequests<T>(
  requests: Readonly<Record<string, T>>,
  decisions: Readonly<Record<string, unknown>>,
): Record<string, T> {
  const out: Record<string, T> = { ...requests };
  for (const [id, decision] of Object.entries(decisions)) {
    const request = Object.hasOwn(out, id) ? out[id] : undefined;
    if (isObject(request) && isDecision(decision)) {
      out[id] = { ...request, status: decision.status, decidedAt: decision.decidedAt } as T;
    }
  }
  return out;
}

export function docSnapshotOf(doc: Y.Doc): DocSnapshot {
  const map = (name: string) => doc.getMap(name).toJSON() as Record<string, never>;
  return {
    settings: overlaySettings(map("settings")),
    people: map("people"),
    programs: map("programs"),
    assignments: map("assignments"),
    requests: decidedRequests(map("requests"), map("decisions")),
  };
}

/** What an inbox run left undone, in words; nothing when it did everything. */
export function inboxShortfall(read: InboxOutcome): string | undefined {
  if (read.savePending !== undefined) {
    return `Enregistrement en attente : ${read.savePending} ; les demandes seront confirmées au prochain échange`;
  }
  if (read.saveFailure !== undefined) {
    return `Boîte de réception relevée, mais l’enregistrement a échoué (${read.saveFailure}) : aucun accusé de réception envoyé, les messages restent au relais pour le prochain échange`;
  }
  const parts: string[] = [];
  if (read.refused > 0) {
    parts.push(`${counted(read.refused, "accusé")} de réception ${agree(read.refused, "refusé")} par le relais (${read.refusal})`);
  }
  if (read.failed > 0) parts.push(`${counted(read.failed, "accusé")} de réception sans réponse (${read.failure})`);
  if (read.unhandled > 0) parts.push(`${counted(read.unhandled, "message")} non ${agree(read.unhandled, "traité")} faute de temps`);
  if (parts.length === 0) return undefined;
  const left = read.refused + read.failed + read.unhandled;
  const many = left >= 2;
  // An acknowledgement without answer may still have been taken by the relay.
  const after =
    read.failed > 0
      ? `${many ? "ces messages seront repris" : "ce message sera repris"} au prochain échange ${many ? "s’ils sont encore" : "s’il est encore"} au relais`
      : `${many ? "ces messages restent" : "ce message reste"} au relais pour le prochain échange`;
  return `Boîte de réception relevée, mais ${parts.join(", ")} : ${after}`;
}

export function createRelay(deps: RelayDeps) {
  const { doc, transport } = deps;
  const now = deps.now ?? Date.now;
  const docSnapshot = deps.snapshot ?? (() => docSnapshotOf(doc));
  const relayMap = doc.getMap<string>("relay");
  const invites = doc.getMap<Invitation>("invites");
  const requests = doc.getMap<AwayRequest>("requests");
  const decisions = doc.getMap<AwayDecision>("decisions");
  const people = doc.getMap<Person>("people");

  let state: RelayState = { busy: false };
  const listeners = new Set<() => void>();
  const feedSignatures = new Map<string, string>();
  const noticeSignatures = new Map<string, string>();
  let running: Promise<void> | undefined;
  let loopStarted = false;

  function setState(change: Partial<RelayState>) {
    const next: RelayState = { ...state, ...change };
    for (const k of Object.keys(change) as (keyof RelayState)[]) if (change[k] === undefined) delete next[k];
    state = next;
    for (const fn of [...listeners]) fn();
  }

  function relayConfig(): RelayConfig | undefined {
    const url = relayMap.get("url");
    const space = relayMap.get("space");
    const adminToken = relayMap.get("adminToken");
    const ok = (v: unknown): v is string => typeof v === "string" && v !== "";
    // An address with a password, stored before such addresses were refused,
    // is never shown, put into a link nor called.
    return ok(url) && ok(space) && ok(adminToken) && !hasCredentials(url) ? { url, space, adminToken } : undefined;
  }

  function invitation(personId: string): Invitation | undefined {
    const v = invites.get(personId);
    return isObject(v) ? (v as unknown as Invitation) : undefined;
  }

  function hasInvite(personId: string): boolean {
    return invites.has(personId);
  }

  function inviteLink(personId: string): string | undefined {
    const cfg = relayConfig();
    if (!cfg) return undefined;
    let inv = invitation(personId);
    if (!inv) {
      inv = { secret: randomToken(), createdAt: now() };
      invites.set(personId, inv);
    }
    return inviteUrl(cfg.url, cfg.space, personId, inv.secret);
  }

  function renewInvite(personId: string): string | undefined {
    invites.delete(personId);
    return inviteLink(personId);
  }

  async function enableRelay(typed: string): Promise<void> {
    const address = typed.trim().replace(/\/+$/, "");
    if (hasCredentials(address)) throw new Error("L’adresse du relais ne doit pas contenir d’identifiant ni de mot de passe");
    if (!/^https:\/\/[^/]+/.test(address) && !/^http:\/\/(localhost|127\.0\.0\.1)(:\d+)?$/.test(address)) {
      throw new Error("Adresse du relais attendue en https://");
    }
    const before = Y.encodeStateVector(doc);
    doc.transact(() => {
      relayMap.set("url", address);
      if (!relayMap.get("space")) relayMap.set("space", newRelaySpaceId());
      if (!relayMap.get("adminToken")) relayMap.set("adminToken", randomToken());
    });
    const space = relayMap.get("space") as string;
    const adminToken = relayMap.get("adminToken") as string;
    try {
      // The forwarder reads the address from the native store: it must hold it first.
      if (deps.push) await deps.push(Y.encodeStateAsUpdate(doc, before));
      await new RelayClient(transport, space, adminToken).register();
    } catch (e) {
      relayMap.delete("url");
      if (e instanceof RelayError) throw e;
      const text = messageOf(e);
      // The forwarder's texts already say the relay is out of reach: one prefix only.
      throw new Error(text.startsWith("Relais injoignable") ? text : `Relais injoignable à cette adresse (${text})`);
    }
    await syncRelay(true);
  }

  function disableRelay(): void {
    relayMap.delete("url");
  }

  function applyAwayRequest(request: AwayRequest): void {
    const away = awayFromRequest(request);
    for (const id of request.for) {
      const person = people.get(id);
      if (!isObject(person) || hasSameAway(person, away)) continue;
      people.set(id, { ...person, away: [...optList(person.away), away], updatedAt: now() });
    }
  }

  function decideAwayRequest(id: string, approve: boolean): void {
    const request = requests.get(id);
    if (!isObject(request)) return;
    doc.transact(() => {
      const decision: AwayDecision = { status: approve ? "applied" : "declined", decidedAt: now() };
      const decided: AwayRequest = { ...request, ...decision };
      // The record too, for computers that read only the records.
      requests.set(id, decided);
      decisions.set(id, decision);
      if (approve) applyAwayRequest(decided);
    });
    void syncRelay();
  }

  /**
   * What becomes of an item that needs no key to judge ("kept", or
   * "unreadable" when it could not be read or was refused by a bound),
   * without a promise: an inbox may hold hundreds of thousands of them.
   * Undefined when the item must be opened.
   */
  function screenItem(item: InboxItem): "kept" | "unreadable" | undefined {
    // An item cut down to its id by the forwarder's bounds comes without the rest.
    if (typeof item.person !== "string") return "unreadable";
    if (!invitation(item.person) || requests.has(item.id)) return "kept";
    const box = item.msg as SealedBox | null | undefined;
    // A phone's message is small: a larger box is refused before it is opened.
    if (!isObject(box) || typeof box.ct !== "string" || box.ct.length > inboxCipherChars) return "unreadable";
    return undefined;
  }

  /** Opens an item that passed `screenItem`: "changed" when it changed the document. */
  async function openItem(cfg: RelayConfig, item: InboxItem): Promise<"changed" | "kept" | "unreadable"> {
    const inv = invitation(item.person)!;
    const box = item.msg;
    let message: unknown;
    try {
      const keys = await personKeys(inv.secret);
      message = await openBox(keys.key, box, inboxLabel(cfg.space, item.person));
    } catch {
      return "unreadable";
    }
    if (isPrefsMessage(message)) {
      const person = people.get(item.person);
      if (isObject(person) && person.language !== message.lang) {
        people.set(item.person, { ...person, language: message.lang as Person["language"], updatedAt: now() });
        return "changed";
      }
      return "kept";
    }
    if (!isAwayMessage(message)) return "unreadable";
    if (requests.has(message.id)) return "kept";
    const snapshot = docSnapshot();
    const targets = allowedTargets(snapshot, item.person, message.for);
    if (targets.length === 0) return "kept";
    // Only the keys of an away message reach the shared document, each within
    // its bound; status, sender and times come from this program only.
    const kept: Record<string, unknown> = {};
    for (const key of awayKeys) if (key !== "for" && Object.hasOwn(message, key)) kept[key] = message[key];
    const approval = snapshot.settings.awayApproval === true;
    const request = {
      ...kept,
      for: targets,
      sender: item.person,
      status: approval ? "pending" : "applied",
      receivedAt: now(),
    } as AwayRequest;
    doc.transact(() => {
      requests.set(message.id, request);
      if (request.status === "applied") applyAwayRequest(request);
    });
    return "changed";
  }

  /**
   * Reads the inbox, one item at a time, records what it accepts, waits until
   * the document holding it is on disk, then acknowledges the items handled.
   * The forwarder hands over the items that fit its byte bound, each as its
   * own text; the run spends a bounded time on them and the rest comes at the
   * next run. One acknowledgement refused or without answer leaves its item
   * at the relay and the others go on.
   */
  async function processInbox(client: RelayClient, cfg: RelayConfig): Promise<InboxOutcome> {
    const texts = await client.inbox();
    const outcome: InboxOutcome = { unreadable: 0, changed: false, refused: 0, failed: 0, unhandled: 0, recorded: 0 };
    const budget = deps.inboxBudgetMs ?? inboxBudgetMs;
    const start = performance.now();
    // Only items with a usable id are kept, so their id reads again.
    const idAt = (place: number) => (JSON.parse(texts.at(place) ?? "null") as InboxItem).id;
    const handled = new HandledItems(idAt);
    let since = start;
    let index = 0;
    for (; index < texts.length; index++) {
      // Half the time at most for reading, so that what was read is
      // acknowledged too, whatever the inbox holds.
      if (performance.now() - start > budget / 2) break;
      // Items that need no wait must not hold the page for their whole run.
      if (performance.now() - since > sliceMs) {
        await nextTask();
        since = performance.now();
      }
      let raw: unknown;
      try {
        raw = JSON.parse(texts.at(index) ?? "");
      } catch {
        raw = undefined;
      }
      // Without an id that names it, the item can be neither acknowledged
      // nor told from the next run's copy: it stays at the relay and is
      // counted.
      if (!isObject(raw) || !isUsableItemId(raw.id)) {
        outcome.unreadable++;
        continue;
      }
      const item = raw as unknown as InboxItem;
      if (!handled.add(item.id, index)) continue;
      let result: "changed" | "kept" | "unreadable";
      try {
        result = screenItem(item) ?? (await openItem(cfg, item));
      } catch {
        result = "unreadable";
      }
      if (result === "changed") outcome.changed = true;
      else if (result === "unreadable") outcome.unreadable++;
    }
    outcome.unhandled = texts.length - index;
    if (handled.size === 0) return outcome;

    // Told "received", the relay forgets the item: the record must be safe first.
    try {
      await deps.saved?.();
    } catch (e) {
      if (e instanceof SavePending) {
        outcome.savePending = e.message;
        return outcome;
      }
      outcome.saveFailure = messageOf(e);
      outcome.unhandled += handled.size;
      return outcome;
    }

    const ids = handled.places;
    const until = Math.max(start + budget, performance.now() + budget / 2);
    let next = 0;
    const lane = async () => {
      while (next < ids.length && performance.now() < until) {
        const id = idAt(ids[next++]);
        try {
          await client.ack(id);
        } catch (e) {
          // Nothing left to take: another computer acknowledged it first.
          if (e instanceof RelayError && e.status === 404) continue;
          // The item comes back at the next run, where the duplicate tests
          // skip what is already recorded.
          if (e instanceof RelayError) {
            outcome.refused++;
            outcome.refusal = messageOf(e);
          } else {
            outcome.failed++;
            outcome.failure = messageOf(e);
          }
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(ackLanes, ids.length) }, lane));
    // Read and recorded: only their acknowledgement waits for the next run.
    outcome.recorded = ids.length - next;
    return outcome;
  }

  /**
   * Publishes every feed and notice list that changed since it was last sent
   * (all of them when forced). One person's refusal never holds the others:
   * that person is named in the returned failures and tried again at the next
   * run; people in `skip` failed earlier in this run and wait for the next.
   * Only a relay out of reach ends the loop, by throwing.
   */
  async function publish(client: RelayClient, force: boolean, skip: Set<string>): Promise<string[]> {
    // Timed for the benchmarks: snapshot, feeds, notices and publications.
    performance.mark("relay-publish-start");
    const snapshot = docSnapshot();
    const at = now();
    const today = toIsoDate(at);
    const monday = thisWeek(at);
    const failures: string[] = [];
    let since = performance.now();
    for (const [personId, inv] of Object.entries(invites.toJSON() as Record<string, Invitation>)) {
      if (skip.has(personId)) continue;
      // Feeds that need no sending must not hold the page for the whole list.
      if (performance.now() - since > sliceMs) {
        await nextTask();
        since = performance.now();
      }
      const person = Object.hasOwn(snapshot.people, personId) ? snapshot.people[personId] : undefined;
      try {
        if (!person || person.active !== true || person.appAccess === false) {
          try {
            await client.revoke(personId);
          } catch (e) {
            // Nothing left at the relay to withdraw.
            if (!(e instanceof RelayError && e.status === 404)) throw e;
          }
          invites.delete(personId);
          feedSignatures.delete(personId);
          noticeSignatures.delete(personId);
          continue;
        }
        const feed = buildPersonFeed(snapshot, personId, today, monday, now());
        const keys = await personKeys(inv.secret);
        const feedSig = inv.secret + JSON.stringify({ ...feed, generatedAt: 0 });
        if (force || feedSignatures.get(personId) !== feedSig) {
          await client.publish(personId, keys, feed);
          feedSignatures.set(personId, feedSig);
        }
        const notices = personNotices(feed, snapshot, inv.createdAt, now());
        const noticeSig = inv.secret + JSON.stringify(notices);
        if (force || noticeSignatures.get(personId) !== noticeSig) {
          await client.schedule(personId, keys, notices);
          noticeSignatures.set(personId, noticeSig);
        }
      } catch (e) {
        const text = messageOf(e);
        // Out of reach, the relay would only make every other person wait for the same end.
        if (!(e instanceof RelayError) && text.startsWith(unreachablePrefix)) throw e;
        skip.add(personId);
        const name = personName(person) || personId;
        failures.push(e instanceof RelayError ? `Publication pour ${name} refusée par le relais : ${text}` : `Publication pour ${name} impossible : ${text}`);
      }
    }
    performance.measure("relay-publish", "relay-publish-start");
    return failures;
  }

  /** The run's failed publications in one line: the first one, then how many others. */
  function publishFailure(failures: readonly string[]): string | undefined {
    if (failures.length === 0) return undefined;
    const others = failures.length - 1;
    return others === 0 ? failures[0] : `${failures[0]} (et ${others} autre${others > 1 ? "s" : ""})`;
  }

  async function runRelaySync(force: boolean): Promise<void> {
    const cfg = relayConfig();
    if (!cfg) return;
    const client = new RelayClient(transport, cfg.space, cfg.adminToken);
    setState({ busy: true });
    let error: string | undefined;
    // What the phones are sent never waits on what they sent.
    const failed = new Set<string>();
    const failures: string[] = [];
    let reached = true;
    try {
      failures.push(...(await publish(client, force, failed)));
    } catch (e) {
      error = messageOf(e);
      reached = false;
    }
    // Nor the other way round: a publication that fails leaves the inbox read.
    let ignored = 0;
    let recorded = 0;
    try {
      const read = await processInbox(client, cfg);
      ignored = read.unreadable;
      recorded = read.recorded;
      // Requests and languages just recorded change feeds and notices.
      if (read.changed && reached) {
        try {
          failures.push(...(await publish(client, false, failed)));
        } catch (e) {
          error = messageOf(e);
        }
      }
      error ??= inboxShortfall(read);
    } catch (e) {
      error ??= `Boîte de réception non relevée : ${messageOf(e)}`;
    }
    error ??= publishFailure(failures);
    const counts = { ignored: ignored > 0 ? ignored : undefined, recorded: recorded > 0 ? recorded : undefined };
    if (error !== undefined) setState({ busy: false, error, ...counts });
    else setState({ busy: false, error: undefined, lastSync: now(), ...counts });
  }

  function syncRelay(force = false): Promise<void> {
    if (running) return running;
    const run = runRelaySync(force).finally(() => {
      if (running === run) running = undefined;
    });
    running = run;
    return run;
  }

  function startRelayLoop(): void {
    if (loopStarted) return;
    loopStarted = true;
    void syncRelay();
    setInterval(() => void syncRelay(), relayPeriodMs);
  }

  return {
    relayConfig,
    hasInvite,
    inviteLink,
    renewInvite,
    enableRelay,
    disableRelay,
    applyAwayRequest,
    decideAwayRequest,
    processInbox,
    runRelaySync,
    syncRelay,
    startRelayLoop,
    relayState: () => state,
    subscribeRelayState(fn: () => void) {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
  };
}

export type Relay = ReturnType<typeof createRelay>;
