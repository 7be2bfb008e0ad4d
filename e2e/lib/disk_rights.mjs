// The disk tests mount filesystems of their own (a small tmpfs, a loop ext4
// image) and freeze them: that needs root and a few tools. Where either is
// missing the tests are skipped and say why, instead of failing in setup.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Why the disk tests cannot run here, or null. `tools`: the commands they call.
export function diskTestsUnavailable(tools = ["mount", "umount"]) {
  if (typeof process.getuid === "function" && process.getuid() !== 0) return "needs root (it mounts a disk of its own)";
  for (const tool of tools) {
    try {
      execFileSync("sh", ["-c", 'command -v "$1"', "sh", tool], { stdio: "ignore" });
    } catch {
      return `${tool} is not installed (scripts/bootstrap installs it)`;
    }
  }
  // Root without the right to mount (a container): tried once on a tmpfs.
  const probe = mkdtempSync(join(tmpdir(), "quorvel-mount-probe-"));
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tmpfs", probe], { stdio: "pipe" });
  } catch (e) {
    rmSync(probe, { recursive: true, force: true });
    return `mount is not permitted here: ${String(e.stderr ?? e.message).trim()}`;
  }
  execFileSync("umount", [probe]);
  rmSync(probe, { recursive: true, force: true });
  return null;
}

// The close's rescues kept in the state folder `state` (XDG_STATE_HOME).
export const kept = (state) => {
  const dir = join(state, "app.quorvel.meetings");
  const names = existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith(".ydoc")) : [];
  return names.map((n) => join(dir, n));
};

// What the next start says of a rescue it took back from `file`.
export const takenBack = (file) =>
  "Les dernières modifications n’avaient pas pu être enregistrées à la fermeture de TVL. Le dossier de données ne pouvait pas les garder : " +
  `elles l’avaient été dans « ${file} ». Elles ont été reprises et enregistrées.`;
