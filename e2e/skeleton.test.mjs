import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { App } from "./lib/app.mjs";

let app;
before(async () => {
  app = await new App().start();
});
after(async () => {
  await app?.stop();
});

test("the window shows the embedded page with its title", async () => {
  assert.equal(await app.title(), "TVL — Harvelin");
  const href = await app.exec("return location.href");
  assert.equal(href, "app://localhost/index.html");
  await app.waitFor(() => app.exec("return !!document.querySelector('#root').firstElementChild"));
  const fonts = await app.execAsync(
    "const done = arguments[0]; document.fonts.ready.then(() => setTimeout(() => done(document.fonts.status), 500));",
  );
  assert.equal(fonts, "loaded");
  await app.screenshot("skeleton.png");
});

test("app_info answers through the command channel", async () => {
  const r = await app.invoke("app_info", {});
  assert.equal(r.ok, true, r.error);
  assert.equal(r.value.version, "0.2.0");
  assert.equal(r.value.platform, "linux");
});

test("an unknown command is answered as not found", async () => {
  const r = await app.invoke("nope", {});
  assert.deepEqual(r, { ok: false, error: "Command nope not found" });
});

test("the policy blocks inline scripts and outside connections", async () => {
  const ran = await app.execAsync(`
    const done = arguments[0];
    window.__inlineRan = false;
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);
    setTimeout(() => done(window.__inlineRan), 200);`);
  assert.equal(ran, false);
  const outside = await app.execAsync(`
    const done = arguments[0];
    fetch("http://127.0.0.1:9/").then(() => done("reached"), (e) => done("blocked"));`);
  assert.equal(outside, "blocked");
});
