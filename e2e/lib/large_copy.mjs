// A second member's copy that brings a large update: many people with long
// fields, and a small edit as this computer's interface makes it.
import { randomBytes } from "node:crypto";
import { Y } from "./ydoc.mjs";
import { writeCopy } from "./shared_space.mjs";

// Writes into the space a copy of another computer whose document holds
// `count` people of about `bytesEach` bytes; resolves to its update's size.
export function writeLargeCopy(seed, { count = 3000, bytesEach = 4096, deviceId = "e2e0000000b2" } = {}) {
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
  writeCopy(seed, { deviceId, deviceName: "Autre poste", userName: "Autre" }, doc);
  return Y.encodeStateAsUpdate(doc).length;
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
