// Run by harness.test.mjs as a test file of its own: tests that start the
// program and leave it behind, one by running out of time, one by failing.
// What each saw goes to files in QUORVEL_FIXTURE_DIR.
import { test } from "node:test";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, alive } from "./app.mjs";

const dir = process.env.QUORVEL_FIXTURE_DIR;
const record = (name, value) => writeFileSync(join(dir, name), JSON.stringify(value));

test("starts the program and never ends", { timeout: 15000 }, async () => {
  const app = await new App().start();
  record("timed-out.json", { program: app.pid(), driver: app.driver.pid });
  // Held on the program: a script that never calls back.
  await app.execAsync("");
});

test("starts the program and fails", async () => {
  const first = JSON.parse(readFileSync(join(dir, "timed-out.json"), "utf8"));
  const app = await new App().start();
  record("failed.json", { program: app.pid(), driver: app.driver.pid, firstAlive: alive(first.program) || alive(first.driver) });
  throw new Error("fails without stopping its program");
});
