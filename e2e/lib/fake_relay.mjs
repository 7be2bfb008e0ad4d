// A relay for tests, speaking the calls the program makes and the phone's
// own reads and inbox posts. `createRelayCore` answers calls in memory (the
// interface's tests use it as their transport); `startFakeRelay` serves the
// same core over HTTP on 127.0.0.1.

import { createHash, randomBytes } from "node:crypto";
import http from "node:http";

const sha256Hex = (text) => createHash("sha256").update(text, "utf8").digest("hex");

export function createRelayCore() {
  const spaces = new Map();
  const core = {
    spaces,
    /** Every call received: {method, path, token, body}. */
    requests: [],
    /**
     * Scripted answers, tried in order before the routes: a function of the
     * call giving an answer ({status, json} or {status, raw, type}), or
     * undefined to let the routes answer. A function returning an answer is
     * used once unless it sets `keep`.
     */
    script: [],
    space(id) {
      return spaces.get(id);
    },
    handle(call) {
      core.requests.push(call);
      for (let i = 0; i < core.script.length; i++) {
        const answer = core.script[i](call);
        if (answer) {
          if (!answer.keep) core.script.splice(i, 1);
          return answer;
        }
      }
      return route(call);
    },
  };

  const error = (status, text) => ({ status, json: { error: text } });

  function route({ method, path, token, body }) {
    // Ids arrive percent-encoded, one per path piece.
    let parts;
    try {
      parts = path.split("/").map(decodeURIComponent);
    } catch {
      return error(400, "Chemin illisible");
    }
    // An empty piece names nothing, as in a relay's router.
    if (parts[0] !== "" || parts[1] !== "v1" || parts.length < 4 || parts.slice(2).includes("")) return error(404, "Route inconnue");
    const spaceId = parts[2];
    const rest = parts.slice(3);
    if (method === "POST" && rest.length === 1 && rest[0] === "register") {
      const hash = body?.adminHash;
      if (typeof hash !== "string" || !/^[0-9a-f]{64}$/.test(hash)) return error(400, "adminHash attendu");
      const known = spaces.get(spaceId);
      if (known && known.adminHash !== hash) return error(403, "Espace déjà enregistré par un autre programme");
      if (!known) spaces.set(spaceId, { adminHash: hash, people: new Map(), inbox: [] });
      return { status: 200, json: { ok: true } };
    }
    const space = spaces.get(spaceId);
    if (!space) return error(404, "Espace inconnu");
    const admin = sha256Hex(token ?? "") === space.adminHash;
    // The phone's own routes, authorised by the person's reading token.
    if (rest[0] === "people" && rest.length >= 2) {
      const personId = rest[1];
      const person = space.people.get(personId);
      const reader = person && sha256Hex(token ?? "") === person.readerHash;
      if (method === "GET" && rest.length === 2) {
        if (!reader) return error(401, "Jeton de lecture refusé");
        return { status: 200, json: { box: person.box } };
      }
      if (method === "GET" && rest.length === 3 && rest[2] === "notify") {
        if (!reader) return error(401, "Jeton de lecture refusé");
        return { status: 200, json: { items: person.items ?? [] } };
      }
      if (method === "POST" && rest.length === 3 && rest[2] === "inbox") {
        if (!reader) return error(401, "Jeton de lecture refusé");
        const id = body?.id ?? randomBytes(9).toString("base64url");
        space.inbox.push({ id, person: personId, msg: body?.msg });
        return { status: 200, json: { id } };
      }
    }
    if (!admin) return error(401, "Jeton refusé");
    if (rest[0] === "people" && rest.length === 2 && method === "PUT") {
      if (typeof body?.readerHash !== "string" || typeof body?.box !== "object") return error(400, "Corps attendu");
      const old = space.people.get(rest[1]);
      space.people.set(rest[1], { readerHash: body.readerHash, box: body.box, items: old?.items ?? [] });
      return { status: 200, json: { ok: true } };
    }
    if (rest[0] === "people" && rest.length === 3 && rest[2] === "notify" && method === "PUT") {
      const person = space.people.get(rest[1]);
      if (!person) return error(404, "Personne inconnue");
      if (!Array.isArray(body?.items)) return error(400, "items attendu");
      person.items = body.items;
      return { status: 200, json: { ok: true } };
    }
    if (rest[0] === "people" && rest.length === 2 && method === "DELETE") {
      space.people.delete(rest[1]);
      return { status: 204 };
    }
    if (rest[0] === "inbox" && rest.length === 1 && method === "GET") {
      return { status: 200, json: space.inbox.slice() };
    }
    if (rest[0] === "inbox" && rest.length === 2 && method === "DELETE") {
      // In place: a long inbox must not cost a copy of itself per acknowledgement.
      for (let i = space.inbox.length - 1; i >= 0; i--) if (space.inbox[i]?.id === rest[1]) space.inbox.splice(i, 1);
      return { status: 204 };
    }
    return error(404, "Route inconnue");
  }

  return core;
}

/**
 * The core as the interface's transport, answering as the native forwarder
 * does: {status, json}, or for a list {status, json: null, items} with each
 * item as its own JSON text.
 */
export function memoryTransport(core) {
  return async (method, path, token, body) => {
    const answer = core.handle({ method, path, token, body: body ?? null });
    if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
    if (answer.fail) throw new Error(answer.fail);
    let json = answer.json ?? null;
    if (answer.raw !== undefined) {
      try {
        json = JSON.parse(answer.raw);
      } catch {
        json = null;
      }
    }
    if (Array.isArray(json)) return { status: answer.status, json: null, items: json.map((item) => JSON.stringify(item) ?? "null") };
    return { status: answer.status, json };
  };
}

/** Writes `payload` at `bytesPerSecond`, in pieces, until done or the client leaves. */
function throttled(res, payload, bytesPerSecond) {
  const bytes = Buffer.from(payload, "utf8");
  const piece = Math.max(1, Math.floor(bytesPerSecond / 20));
  const start = Date.now();
  let sent = 0;
  let gone = false;
  res.on("close", () => (gone = true));
  const step = () => {
    if (gone) return;
    // As much as the rate allows by now, so that a late timer does not slow the link further.
    const due = Math.min(bytes.length, Math.max(sent + 1, Math.floor(((Date.now() - start) / 1000) * bytesPerSecond)));
    for (; sent < due && !gone; sent = Math.min(due, sent + piece)) res.write(bytes.subarray(sent, Math.min(due, sent + piece)));
    if (sent >= bytes.length) res.end();
    else setTimeout(step, 50);
  };
  step();
}

/**
 * Serves the core on 127.0.0.1; answers may also carry `headers`, `raw` bytes
 * and `delayMs`. With `bytesPerSecond` set (here or later on the returned
 * relay), every answer's body travels at that rate, as over a slow link.
 */
export async function startFakeRelay(core = createRelayCore(), { bytesPerSecond } = {}) {
  const link = { bytesPerSecond };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      const text = Buffer.concat(chunks).toString("utf8");
      let body = null;
      if (text !== "") {
        try {
          body = JSON.parse(text);
        } catch {
          body = text;
        }
      }
      const auth = req.headers.authorization;
      const token = typeof auth === "string" && auth.startsWith("Bearer ") ? auth.slice(7) : undefined;
      const answer = core.handle({
        method: req.method,
        path: req.url,
        token,
        body,
        contentType: req.headers["content-type"],
        authorization: auth,
      });
      if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
      const headers = { ...(answer.headers ?? {}) };
      let payload = "";
      if (answer.raw !== undefined) {
        payload = answer.raw;
        headers["Content-Type"] ??= answer.type ?? "text/html";
      } else if (answer.json !== undefined && answer.status !== 204) {
        payload = JSON.stringify(answer.json);
        headers["Content-Type"] = "application/json";
      }
      const slow = link.bytesPerSecond && payload.length > 0;
      if (slow) headers["Content-Length"] = Buffer.byteLength(payload, "utf8");
      res.writeHead(answer.status, headers);
      if (slow) throttled(res, payload, link.bytesPerSecond);
      else res.end(payload);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    core,
    url: `http://127.0.0.1:${port}`,
    port,
    get bytesPerSecond() {
      return link.bytesPerSecond;
    },
    set bytesPerSecond(rate) {
      link.bytesPerSecond = rate;
    },
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        // A slow answer still being written must not hold the close.
        server.closeAllConnections?.();
      }),
  };
}

// What a phone does with its link: the keys from the secret, reading its
// feed and notices, posting a message.
import { createCipheriv, createDecipheriv, hkdfSync } from "node:crypto";

export const LINK_SALT = "TVL-relay-link-1";

export function phoneKeys(secret) {
  const ikm = Buffer.from(secret, "base64url");
  const key = Buffer.from(hkdfSync("sha256", ikm, LINK_SALT, "enc", 32));
  const token = Buffer.from(hkdfSync("sha256", ikm, LINK_SALT, "auth", 32)).toString("base64url");
  return { key, token, tokenHash: sha256Hex(token) };
}

export function phoneSeal(key, value, label, nonce = randomBytes(12)) {
  const iv = Buffer.from(nonce);
  const cipher = createCipheriv("aes-256-gcm", key, iv);
  cipher.setAAD(Buffer.from(label, "utf8"));
  const ct = Buffer.concat([cipher.update(JSON.stringify(value), "utf8"), cipher.final(), cipher.getAuthTag()]);
  return { v: 1, iv: iv.toString("base64url"), ct: ct.toString("base64url") };
}

export function phoneOpen(key, box, label) {
  const data = Buffer.from(box.ct, "base64url");
  const decipher = createDecipheriv("aes-256-gcm", key, Buffer.from(box.iv, "base64url"));
  decipher.setAAD(Buffer.from(label, "utf8"));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return JSON.parse(Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString("utf8"));
}

/** Reads an invitation link: relay address, space, person, secret. */
export function parseInviteLink(link) {
  const [base, fragment] = link.split("/#");
  const q = new URLSearchParams(fragment);
  return { url: base, space: q.get("s"), person: q.get("p"), secret: q.get("k") };
}
