// A second member's copy that brings a large update: many people with long
// fields, and a small edit as this computer's interface makes it.
import { randomBytes } from "node:crypto";
import { renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { Y } from "./ydoc.mjs";
import { seal } from "./shared_space.mjs";

// Writes into the space a copy of another computer whose document holds
// `count` people of about `bytesEach` bytes, whole at once (written aside,
// then renamed, as a syncing client would), so that the program's watcher
// reads it complete; returns its update's size.
export const OTHER = "e2e0000000b2";

export function writeLargeCopy(seed, { count = 3000, bytesEach = 4096, deviceId = OTHER } = {}) {
  const doc = new Y.Doc();
  const noise = randomBytes(Math.ceil((count * bytesEach * 3) / 4)).toString("base64");
  doc.transact(() => {
    const people = doc.getMap("people");
    for (let i = 0; i < count; i++) {
      const id = `big${String(i).padStart(13, "0")}`;
      people.set(id, {
        id,
        firstName: `Prénom${i}`,
        lastName: `Nom${i}`,
        gender: i % 2 ? "F" : "M",
        status: "publisher",
        privileges: [],
        active: true,
        address: noise.slice(i * bytesEach, (i + 1) * bytesEach),
        updatedAt: 1,
      });
    }
  });
  const update = Y.encodeStateAsUpdate(doc);
  const payload = {
    deviceId,
    deviceName: "Autre poste",
    userName: "Autre",
    writtenAt: Date.now(),
    update: Buffer.from(update).toString("base64"),
  };
  const aside = join(seed.root, `${deviceId}.qvk.part`);
  writeFileSync(aside, seal(seed.key, gzipSync(Buffer.from(JSON.stringify(payload)))));
  renameSync(aside, join(seed.devices, `${deviceId}.qvk`));
  return update.length;
}

// One new person, as an update that needs nothing else to apply.
export function personUpdate(id) {
  const doc = new Y.Doc();
  doc.getMap("people").set(id, {
    id,
    firstName: "Local",
    lastName: "Edit",
    gender: "M",
    status: "publisher",
    privileges: [],
    active: true,
    updatedAt: Date.now(),
  });
  return Y.encodeStateAsUpdate(doc);
}

// Once the program's pull that took the other computer's copy has ended:
// the update is applied and on its way to the page.
export function pulledAfter(app, since, deviceId = OTHER) {
  return app.waitFor(
    async () => {
      const s = (await app.invoke("sync_status", {})).value;
      return s.lastPull !== null && s.lastPull >= since && s.devices.some((d) => d.deviceId === deviceId && !d.error);
    },
    { timeout: 60000, interval: 10 },
  );
}
