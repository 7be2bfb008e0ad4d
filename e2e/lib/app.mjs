// Starts the real program under WebKitWebDriver and drives it with plain
// W3C WebDriver calls.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import net from "node:net";

const here = new URL(".", import.meta.url).pathname;
export const artifacts = resolve(here, "../artifacts");
mkdirSync(artifacts, { recursive: true });

export const BIN = process.env.QUORVEL_BIN ?? resolve(here, "../../build/quorvel");

function freePort() {
  return new Promise((ok, fail) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
    srv.on("error", fail);
  });
}

// A process that has ended but not been waited for yet (a zombie) is not alive.
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    return !/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts `app` and comes back once its first screen is shown.
export async function started(app, opts) {
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"), opts);
  return app;
}

// Every program a test starts is ended by that test's own cleanup, even when
// the test fails or runs out of time before its `finally`: each program
// belongs to the innermost test running when it started (programs started in
// a file's `before` belong to the file), and what is still running when its
// owner ends is stopped, then killed. Outside the test runner (benchmarks)
// nothing is registered.
const running = new Set();
const owners = [];
if (process.env.NODE_TEST_CONTEXT) {
  const { beforeEach, afterEach, after } = await import("node:test");
  beforeEach(() => {
    owners.push(Symbol("test"));
  });
  afterEach(async () => {
    const owner = owners.pop();
    for (const app of [...running]) if (app.owner === owner) await app.stop();
  });
  after(async () => {
    for (const app of [...running]) await app.stop();
  });
  // Last resort if the runner itself is ended.
  process.on("exit", () => {
    for (const app of running) app.kill();
  });
}

export class App {
  // `cwd`: the folder the program is started from (the test's own by default).
  // `programEnv`: variables for the program alone, not for its driver (a
  // session bus that the test ends, say).
  constructor({ dataDir, env = {}, cwd, programEnv } = {}) {
    this.dataDir = dataDir ?? mkdtempSync(join(tmpdir(), "quorvel-e2e-"));
    this.env = env;
    this.cwd = cwd;
    this.programEnv = programEnv;
  }

  // The program, or a script that starts it with its own variables.
  binary() {
    if (!this.programEnv) return BIN;
    const script = join(this.dataDir, "start-program.sh");
    const quote = (v) => `'${String(v).replaceAll("'", "'\\''")}'`;
    const vars = Object.entries(this.programEnv).map(([k, v]) => `${k}=${quote(v)}`);
    writeFileSync(script, `#!/bin/sh\nexec env ${vars.join(" ")} ${quote(BIN)} "$@"\n`, { mode: 0o755 });
    return script;
  }

  async start() {
    this.port = await freePort();
    this.base = `http://127.0.0.1:${this.port}`;
    this.driver = spawn("WebKitWebDriver", [`--port=${this.port}`], {
      env: { ...process.env, QUORVEL_DATA_DIR: this.dataDir, ...this.env },
      cwd: this.cwd,
      stdio: ["ignore", "ignore", "pipe"],
    });
    this.driverLog = "";
    this.driver.stderr.on("data", (d) => (this.driverLog += d));
    this.owner = owners.at(-1);
    running.add(this);
    // The bounds of a start catch a hang, not a loaded machine, where a web
    // process alone can take over 10 s to come up.
    const driverBy = Date.now() + 30000;
    for (;;) {
      try {
        const r = await fetch(`${this.base}/status`);
        if (r.ok) break;
      } catch {}
      if (Date.now() > driverBy) throw new Error("WebKitWebDriver did not start: " + this.driverLog);
      await sleep(100);
    }
    const res = await this.wd("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: this.binary(), args: ["--automation"] },
        },
      },
    });
    this.session = res.sessionId;
    try {
      this.programPid = this.pid();
    } catch {}
    try {
      await this.waitFor(() => this.exec("return document.readyState === 'complete' && location.href"), { timeout: 30000 });
    } catch (e) {
      // A start that fails must not leave the program and its driver behind.
      await this.stop();
      throw e;
    }
    return this;
  }

  async wd(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  exec(script, args = []) {
    return this.wd("POST", this.s("/execute/sync"), { script, args });
  }

  execAsync(script, args = []) {
    return this.wd("POST", this.s("/execute/async"), { script, args });
  }

  // Sends raw bytes as a command body (doc_update).
  invokeBytes(name, bytes) {
    return this.execAsync(
      `const [name, bytes, done] = arguments;
       fetch("ipc://localhost/" + name, { method: "POST", headers: { "Content-Type": "application/octet-stream" },
             body: new Uint8Array(bytes) })
         .then(async (r) => done(r.ok ? { ok: true, value: await r.json() } : { ok: false, error: await r.text() }),
               (e) => done({ ok: false, error: "fetch: " + e.message }));`,
      [name, Array.from(bytes)],
    );
  }

  // Closes the window as the user would and waits for the program to end.
  async closeWindow() {
    const pid = this.pid();
    try {
      await this.wd("DELETE", this.s("/window"));
    } catch {}
    await this.waitFor(() => !alive(pid), { timeout: 60000 });
  }

  // The program's process id (a child of the driver).
  pid() {
    const out = execFileSync("pgrep", ["-P", String(this.driver.pid), "-f", "--", "--automation"]).toString().trim();
    return Number(out.split("\n")[0]);
  }

  // Calls a command through the page's own transport; resolves {ok, value|error}.
  invoke(name, args) {
    return this.execAsync(
      `const [name, args, done] = arguments;
       fetch("ipc://localhost/" + name, { method: "POST", headers: { "Content-Type": "application/json" },
             body: JSON.stringify(args ?? {}) })
         .then(async (r) => {
           const ct = r.headers.get("Content-Type") || "";
           if (!r.ok) return done({ ok: false, error: await r.text() });
           if (ct.startsWith("application/octet-stream"))
             return done({ ok: true, bytes: Array.from(new Uint8Array(await r.arrayBuffer())) });
           // Large byte answers come compressed, as the page's bridge reads them.
           if (ct.startsWith("application/gzip")) {
             const plain = new Response(r.body.pipeThrough(new DecompressionStream("gzip")));
             return done({ ok: true, bytes: Array.from(new Uint8Array(await plain.arrayBuffer())) });
           }
           done({ ok: true, value: await r.json() });
         }).catch((e) => done({ ok: false, error: "fetch: " + e.message }));`,
      [name, args],
    );
  }

  title() {
    return this.wd("GET", this.s("/title"));
  }

  async screenshot(name) {
    const b64 = await this.wd("GET", this.s("/screenshot"));
    const path = join(artifacts, name);
    writeFileSync(path, Buffer.from(b64, "base64"));
    return path;
  }

  async waitFor(fn, { timeout = 30000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() > end) throw new Error("timed out waiting; last: " + (last?.message ?? last));
      await sleep(interval);
    }
  }

  // Ends the session and the driver, then waits for the program itself: it
  // may still be writing into its data folder, which the test removes next.
  // A program or driver still there after its bound (a question nobody
  // answers, a hang) is killed: no test leaves one behind.
  async stop() {
    let pid = this.programPid;
    try {
      if (this.driver && !pid) pid = this.pid();
    } catch {}
    if (this.session) {
      const session = this.session;
      this.session = null;
      await Promise.race([this.wd("DELETE", `/session/${session}`).catch(() => {}), sleep(30000)]);
    }
    if (this.driver) {
      const driver = this.driver;
      this.driver = null;
      if (driver.exitCode === null && driver.signalCode === null) {
        const exited = new Promise((r) => driver.once("exit", r));
        driver.kill("SIGTERM");
        if ((await Promise.race([exited.then(() => true), sleep(15000)])) !== true) {
          driver.kill("SIGKILL");
          await exited;
        }
      }
      driver.stderr?.destroy();
    }
    for (const end = Date.now() + 30000; pid && alive(pid) && Date.now() < end; ) await sleep(50);
    if (pid && alive(pid)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
      for (const end = Date.now() + 30000; alive(pid) && Date.now() < end; ) await sleep(50);
    }
    running.delete(this);
  }

  // Ends the program and its driver at once (the test runner is going away).
  kill() {
    for (const pid of [this.programPid, this.driver?.pid])
      try {
        if (pid) process.kill(pid, "SIGKILL");
      } catch {}
  }
}
