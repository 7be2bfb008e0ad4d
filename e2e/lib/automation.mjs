// Set-up shared by the tests of the publication automation.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Proxy variables cleared, so the program reaches the loopback fakes itself.
export const noProxy = { http_proxy: "", https_proxy: "", HTTP_PROXY: "", HTTPS_PROXY: "", ALL_PROXY: "", all_proxy: "" };

// A fresh data folder whose device.json holds these automation settings over
// the usual ones (library folder inside the data folder).
export function automationDataDir(prefix, automation = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), prefix));
  writeFileSync(
    join(dataDir, "device.json"),
    JSON.stringify({
      deviceId: "0123456789ab",
      deviceName: "Test",
      userName: "",
      automation: { enabled: true, formats: ["EPUB"], libraryDir: join(dataDir, "library"), monthsAhead: 2, autoImport: true, intervalHours: 6, ...automation },
    }),
  );
  return dataDir;
}

// Starts the program and waits for its first screen.
export async function startOnScreen(app) {
  await app.start();
  await app.waitFor(() => app.exec("return !!document.querySelector('main[data-screen]')"));
}

// What the automation service says of itself.
export async function autoState(app) {
  return (await app.invoke("auto_state", {})).value;
}

// The program's automation writes its log on its timer: paused, and no check
// running, any change to the data folder comes from the test.
export async function pauseAutomation(app) {
  const paused = await app.invoke("auto_configure", { patch: { enabled: false } });
  if (!paused.ok) throw new Error(`auto_configure: ${paused.error}`);
  await app.waitFor(async () => {
    const s = await app.invoke("auto_state", {});
    return s.ok && !s.value.running;
  });
}
