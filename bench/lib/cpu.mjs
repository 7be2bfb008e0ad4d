// CPU time of one thread of a process, read from /proc.
import { readFileSync } from "node:fs";

// User and system time of thread `tid` of `pid` (the main thread when omitted), in ms.
export function threadCpuMs(pid, tid = pid) {
  const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  // utime and stime are fields 14 and 15 of the line, counted from 1, in clock ticks.
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}
