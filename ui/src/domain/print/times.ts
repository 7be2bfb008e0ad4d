// Start times of the rows of one week's printed midweek schedule.

import type { Part } from "../../data/schema";

function piece(text: string | undefined): number {
  const n = Number.parseInt(text ?? "", 10);
  return Number.isFinite(n) ? n : 0;
}

/** HH:MM plus m minutes, hours taken modulo 24; a missing piece of the time counts as 0. */
export function addMinutes(time: unknown, m: number): string {
  const [h, min] = (typeof time === "string" ? time : "").split(":");
  const total = piece(h) * 60 + piece(min) + (Number.isFinite(m) ? m : 0);
  const day = 24 * 60;
  const wrapped = ((total % day) + day) % day;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(wrapped / 60))}:${two(wrapped % 60)}`;
}

export interface S140Times {
  song1: string;
  opening: string;
  /** One start time per part, in stored order. */
  parts: string[];
  song2: string;
  concluding: string;
  song3: string;
}

function lengthOf(part: Part): number {
  const minutes = Number(part.minutes);
  const own = Number.isFinite(minutes) ? minutes : 0;
  // Readings and student parts are followed by one minute of counsel.
  return own + (part.kind === "reading" || part.kind === "student" ? 1 : 0);
}

export function s140Times(meetingTime: unknown, parts: readonly Part[]): S140Times {
  const at = (k: number) => addMinutes(meetingTime, k);
  let k = 6;
  let song2: number | undefined;
  const starts: string[] = [];
  for (const part of parts) {
    if (part.section === "living" && song2 === undefined) {
      song2 = k;
      k += 5;
    }
    starts.push(at(k));
    k += lengthOf(part);
  }
  if (song2 === undefined) {
    song2 = k;
    k += 5;
  }
  return { song1: at(0), opening: at(5), parts: starts, song2: at(song2), concluding: at(k), song3: at(k + 3) };
}
