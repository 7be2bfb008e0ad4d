// The harness's own promise: a program that a test starts is ended by that
// test's cleanup, even when the test fails or runs out of time before its
// own, and the run of the file ends (a program left behind once held the
// whole run for 21 minutes).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { alive } from "./lib/app.mjs";

test("a program left by a test that runs out of time or fails is ended with that test, and the run ends", { timeout: 600000 }, () => {
  const dir = mkdtempSync(join(tmpdir(), "quorvel-harness-"));
  const env = { ...process.env, QUORVEL_FIXTURE_DIR: dir };
  // A run of its own, not a part of this one.
  delete env.NODE_TEST_CONTEXT;
  const fixture = new URL("./lib/harness_fixture.mjs", import.meta.url).pathname;
  const run = spawnSync(process.execPath, ["--test", fixture], { env, encoding: "utf8", timeout: 300000, killSignal: "SIGKILL" });
  assert.equal(run.error, undefined, `the run did not end by itself: ${run.error?.message}`);
  assert.equal(run.status, 1, run.stdout);
  assert.match(run.stdout, /not ok 1 - starts the program and never ends[\s\S]*test timed out/);
  assert.match(run.stdout, /not ok 2 - starts the program and fails/);
  const timedOut = JSON.parse(readFileSync(join(dir, "timed-out.json"), "utf8"));
  const failed = JSON.parse(readFileSync(join(dir, "failed.json"), "utf8"));
  // Ended with its own test, before the next one started.
  assert.equal(failed.firstAlive, false);
  for (const pid of [timedOut.program, timedOut.driver, failed.program, failed.driver]) assert.equal(alive(pid), false, `process ${pid} left running`);
});
