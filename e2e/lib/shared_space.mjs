// A shared folder made the way another member's program would make it: a
// space sealed with a known key, this computer already a member, and copies
// of other computers written into it.
import { createCipheriv, randomBytes, randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { Y, writeDoc } from "./ydoc.mjs";

export function seal(key, plain) {
  const nonce = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", key, nonce);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([Buffer.from("QVK1", "latin1"), nonce, cipher.getAuthTag(), body]);
}

// A data folder already member of a space whose key sits in device.json.
export function seedSpace(device = "e2e0000000a1") {
  const root = mkdtempSync(join(tmpdir(), "quorvel-hostile-"));
  const key = randomBytes(32);
  const space = join(root, "cloud", "TVL – Essai");
  const devices = join(space, "devices");
  mkdirSync(devices, { recursive: true });
  const spaceId = randomUUID();
  writeFileSync(
    join(space, "space.json"),
    JSON.stringify(
      {
        format: "quorvel-space",
        version: 1,
        spaceId,
        name: "Essai",
        salt: randomBytes(16).toString("base64"),
        check: seal(key, Buffer.from("QUORVEL-SPACE-V1")).toString("base64"),
        createdAt: Date.now(),
      },
      null,
      2,
    ),
  );
  const dataDir = join(root, "data");
  mkdirSync(dataDir);
  writeFileSync(
    join(dataDir, "device.json"),
    JSON.stringify({
      deviceId: device,
      deviceName: "Poste",
      userName: "Essai",
      sync: { folder: space, spaceId, name: "Essai", key: key.toString("base64"), keyProtected: false },
    }),
  );
  return { root, key, space, spaceId, devices, dataDir, own: join(devices, `${device}.qvk`) };
}

// Another computer's copy of its document `doc` in the space's devices folder.
export function writeCopy(seed, { deviceId, deviceName, userName }, doc) {
  const payload = {
    deviceId,
    deviceName,
    userName,
    writtenAt: Date.now(),
    update: Buffer.from(Y.encodeStateAsUpdate(doc)).toString("base64"),
  };
  writeFileSync(join(seed.devices, `${deviceId}.qvk`), seal(seed.key, gzipSync(Buffer.from(JSON.stringify(payload)))));
}

// A member whose document holds Anne Martin, and another computer's copy
// (« Salle du fond », Bruno) of the same document with Anne renamed
// Annabelle since.
export function seedTheirChange() {
  const seed = seedSpace();
  const person = (firstName) => ({ id: "p1", firstName, lastName: "Martin", active: true, updatedAt: Date.now() });
  const mine = writeDoc(join(seed.dataDir, "congregation.ydoc"), (d) => d.getMap("people").set("p1", person("Anne")));
  const theirs = new Y.Doc();
  Y.applyUpdate(theirs, Y.encodeStateAsUpdate(mine));
  theirs.getMap("people").set("p1", person("Annabelle"));
  writeCopy(seed, { deviceId: "e2e0000000b2", deviceName: "Salle du fond", userName: "Bruno" }, theirs);
  return seed;
}
