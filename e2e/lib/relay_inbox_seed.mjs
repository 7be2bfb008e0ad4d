// A document whose relay is set up and registered at a fake relay, with
// phones invited, and the settings screen's relay card as the tests read it.
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeDoc } from "./ydoc.mjs";
import { addWeeks, thisMonday } from "./ui_home.mjs";
import { clickButton } from "./ui_people.mjs";
import { phoneKeys, phoneSeal } from "./fake_relay.mjs";

export const space = "inboxSpace000000";
const next = addWeeks(thisMonday(), 1);

function person(id, firstName) {
  return { id, firstName, lastName: "Lemoine", gender: "M", status: "publisher", privileges: [], active: true, updatedAt: 1 };
}

// Registers the space at `relay`; the secrets of Anne, Bruno and the `phones`
// named people, and `fill(d)`, which writes them, invited, into a document
// whose relay is set up.
export function relaySetup(relay, phones = []) {
  const adminToken = randomBytes(32).toString("base64url");
  relay.core.handle({
    method: "POST",
    path: `/v1/${space}/register`,
    token: "",
    body: { adminHash: createHash("sha256").update(adminToken).digest("hex") },
  });
  const secrets = { anne: randomBytes(32).toString("base64url"), bruno: randomBytes(32).toString("base64url") };
  for (const id of phones) secrets[id] = randomBytes(32).toString("base64url");
  const fill = (d) => {
    d.getMap("people").set("anne", person("anne", "Anne"));
    d.getMap("people").set("bruno", person("bruno", "Bruno"));
    for (const id of phones) d.getMap("people").set(id, person(id, id));
    d.getMap("relay").set("url", relay.url);
    d.getMap("relay").set("space", space);
    d.getMap("relay").set("adminToken", adminToken);
    for (const [id, secret] of Object.entries(secrets)) d.getMap("invites").set(id, { secret, createdAt: Date.now() - 86400000 });
  };
  return { secrets, fill };
}

// A document whose relay is set up and registered, with Anne and Bruno
// invited, and the `phones` named people too; in `dataDir` when given.
export function seeded(relay, phones = [], dataDir = mkdtempSync(join(tmpdir(), "quorvel-relay-inbox-"))) {
  const { secrets, fill } = relaySetup(relay, phones);
  writeDoc(join(dataDir, "congregation.ydoc"), fill);
  return { dataDir, secrets };
}

// A phone asks for an absence next week; the item as the relay holds it.
export function awayItem(secrets, personId, id, extra = {}) {
  const { key } = phoneKeys(secrets[personId]);
  const message = { kind: "away", id, from: next, to: next, for: [personId], sentAt: 1, ...extra };
  return { id: `item-${id}`, person: personId, msg: phoneSeal(key, message, `${space}/${personId}/inbox`) };
}

// Bruno's phone asks for an absence next week.
export const validRequest = (secrets) => awayItem(secrets, "bruno", "valid");

export const inbox = (relay) => relay.core.space(space).inbox;
export const inboxReads = (relay) => relay.core.requests.filter((r) => r.method === "GET" && r.path === `/v1/${space}/inbox`).length;

export const syncButton = "[...document.querySelectorAll('[data-testid=relay-status] button')].find((b) => b.textContent.trim() === 'Synchroniser')";
export const summary = (app) => app.exec("const e = document.querySelector('[data-testid=relay-summary]'); return e ? e.textContent : null");

export async function inSettings(app) {
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
  await clickButton(app, "Réglages");
  await app.waitFor(() => app.exec(`return !!(${syncButton})`));
}

// Waits for the run in progress, if any, to end.
export const idle = (app, timeout) => app.waitFor(() => app.exec(`const b = ${syncButton}; return !!b && !b.disabled`), { timeout, interval: 200 });

