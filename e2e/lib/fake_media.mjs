// A stand-in for the publisher's media-links API and download host, on
// 127.0.0.1 only: scripted answers, every request recorded with its times
// and headers (the record is bounded).
import { createServer } from "node:http";
import { createHash } from "node:crypto";

const MAX_RECORDED = 2000;

export class FakeMedia {
  constructor() {
    this.requests = [];
    this.files = new Map(); // path -> Buffer
    this.answers = new Map(); // "pub issue lang format" -> {status, body} | function
    this.routes = new Map(); // path -> (req, res) => void, answered by the test itself
    this.delayMs = 0;
  }

  async start() {
    this.server = createServer((req, res) => this.handle(req, res));
    await new Promise((r) => this.server.listen(0, "127.0.0.1", r));
    this.base = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  stop() {
    for (const t of this.timers ?? []) clearInterval(t);
    this.server.closeAllConnections?.();
    return new Promise((r) => this.server.close(r));
  }

  // Publishes `bytes` as the file of one issue in one format and language.
  publish({ pub, issue, lang = "F", format = "EPUB", name, bytes, checksum = true }) {
    const path = `/files/${name}`;
    this.files.set(path, Buffer.from(bytes));
    const file = { url: this.base + path };
    if (checksum) file.checksum = createHash("md5").update(bytes).digest("hex");
    this.answers.set(`${pub} ${issue} ${lang} ${format}`, {
      status: 200,
      body: JSON.stringify({ pubName: `Pub ${pub}`, files: { [lang]: { [format]: [{ title: name, file, filesize: bytes.length }] } } }),
    });
  }

  // Serves `path` as a file of `size` bytes that never comes: `bytesPerSecond`
  // bytes a second (0: nothing after the headers). Records when each request
  // started and when the client went away.
  trickle(path, size, bytesPerSecond) {
    const seen = [];
    this.timers ??= [];
    this.routes.set(path, (req, res) => {
      const entry = { start: Date.now(), closed: null };
      seen.push(entry);
      res.writeHead(200, { "Content-Type": "application/epub+zip", "Content-Length": size });
      res.flushHeaders();
      const timer = setInterval(() => {
        if (bytesPerSecond > 0 && !res.destroyed) res.write(Buffer.alloc(bytesPerSecond, 120));
      }, 1000);
      this.timers.push(timer);
      res.on("close", () => {
        clearInterval(timer);
        entry.closed = Date.now();
      });
    });
    return seen;
  }

  // Holds every media-links answer from now on until the returned function is
  // called, however long the test takes to read what it must see.
  hold() {
    let release;
    const held = new Promise((r) => (release = r));
    this.held = held;
    return () => {
      if (this.held === held) this.held = null;
      release();
    };
  }

  // A held answer starts at once and sends blanks, which a JSON reader skips,
  // well above the program's speed bound (1 KiB/s) until it is released: the
  // answer is held, never dropped as too slow.
  async answerWhenReleased(res, record, answer) {
    const held = this.held;
    res.writeHead(answer.status, { "Content-Type": "application/json" });
    res.flushHeaders();
    const blanks = Buffer.alloc(4096, 32);
    const timer = setInterval(() => {
      if (!res.destroyed) res.write(blanks);
    }, 250);
    let gone;
    const closed = new Promise((r) => (gone = r));
    res.on("close", gone);
    await Promise.race([held, closed]);
    clearInterval(timer);
    if (!res.destroyed) res.end(answer.body, () => (record.end = Date.now()));
  }

  // The media-links requests in order: {pub, issue, lang, format, start, end}.
  queries() {
    return this.requests.filter((r) => r.path === "/apis/pub-media/GETPUBMEDIALINKS");
  }

  async handle(req, res) {
    const url = new URL(req.url, this.base);
    const record = { path: url.pathname, target: req.url, headers: req.headers, start: Date.now(), end: null };
    if (url.pathname === "/apis/pub-media/GETPUBMEDIALINKS") {
      Object.assign(record, {
        pub: url.searchParams.get("pub"),
        issue: url.searchParams.get("issue"),
        lang: url.searchParams.get("langwritten"),
        format: url.searchParams.get("fileformat"),
      });
    }
    if (this.requests.length < MAX_RECORDED) this.requests.push(record);
    if (this.delayMs) await new Promise((r) => setTimeout(r, this.delayMs));
    const finish = (status, body, type = "application/json") => {
      res.writeHead(status, { "Content-Type": type, "Content-Length": Buffer.byteLength(body) });
      res.end(body, () => (record.end = Date.now()));
    };
    if (record.pub !== undefined) {
      let a = this.answers.get(`${record.pub} ${record.issue} ${record.lang} ${record.format}`);
      if (typeof a === "function") a = a(record);
      if (!a) a = { status: 404, body: "" };
      if (this.held) return this.answerWhenReleased(res, record, a);
      return finish(a.status, a.body);
    }
    const route = this.routes.get(url.pathname);
    if (route) return route(req, res);
    const file = this.files.get(url.pathname);
    if (!file) return finish(404, "");
    finish(200, file, "application/epub+zip");
  }
}

// The issues a check looks for, in its order, for a local date (the same
// rules as the native check).
export function dueIssues(date, monthsAhead) {
  const list = [];
  const cur = date.getFullYear() * 12 + date.getMonth();
  const issue = (m) => `${Math.floor(m / 12)}${String((m % 12) + 1).padStart(2, "0")}`;
  const push = (pub, m) => {
    if (!list.some((d) => d.pub === pub && d.issue === issue(m))) list.push({ pub, issue: issue(m) });
  };
  for (let h = 0; h <= monthsAhead; h++) {
    const t = cur + h;
    push("mwb", t % 2 === 0 ? t : t - 1);
    push("w", t - 2);
  }
  return list;
}
