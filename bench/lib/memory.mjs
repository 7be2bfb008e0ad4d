// Resident memory of the program and of its web process, read from /proc.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";

// A field of /proc/<pid>/status in MiB (VmRSS, VmHWM).
export const statusField = (pid, name) => {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith(name + ":"));
  return Number(line.split(/\s+/)[1]) / 1024;
};

// Resets the peak to the present; returns the resident size then, in MiB.
export const resetPeak = (pid) => {
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
  return statusField(pid, "VmRSS");
};

// The web process that shows the program's page.
export function webProcess(pid) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid && readFileSync(`/proc/${entry}/comm`, "utf8").startsWith("WebKitWebProces")) return Number(entry);
    } catch {}
  }
  return null;
}
