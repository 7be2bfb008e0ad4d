// The paste list's text, held to the bounds of a people list before its lines
// are read: a line over the value bound is cut, lines past the row bound are
// counted only, each said in a notice.

import { privilegesFor } from "../vocabulary";
import { readPastedList, type PastedPerson } from "../people/pasteList";
import { cutValuesText, MAX_ROWS, MAX_VALUE_CHARS, tooManyLinesText } from "./importLimits";
import type { ImportAction } from "./planImport";

export interface BoundedPaste {
  /** The lines kept, cut to the bound, joined again. */
  text: string;
  notices: string[];
}

export function boundPastedText(input: string): BoundedPaste {
  const kept: string[] = [];
  const cut: number[] = [];
  let lines = 0;
  let lineNo = 0;
  for (let start = 0; start <= input.length; ) {
    const end = input.indexOf("\n", start);
    const stop = end < 0 ? input.length : end;
    lineNo++;
    const line = input.slice(start, stop);
    // Blanks only: no person, and not counted.
    if (/\S/.test(line)) {
      lines++;
      if (kept.length < MAX_ROWS) {
        if (line.length > MAX_VALUE_CHARS) cut.push(lineNo);
        kept.push(line.length > MAX_VALUE_CHARS ? line.slice(0, MAX_VALUE_CHARS) : line);
      }
    }
    if (end < 0) break;
    start = end + 1;
  }
  const notices: string[] = [];
  if (lines > MAX_ROWS) notices.push(tooManyLinesText(lines));
  if (cut.length > 0) notices.push(cutValuesText(cut));
  return { text: kept.join("\n"), notices };
}

/** The new person a pasted line gives. */
export function pastedPerson(line: PastedPerson): ImportAction["person"] {
  const person: ImportAction["person"] = {
    firstName: line.first,
    lastName: line.last,
    gender: line.gender,
    status: line.status,
    privileges: privilegesFor({ gender: line.gender, status: line.status }),
    active: true,
    appAccess: true,
  };
  if (line.pioneer) person.pioneer = line.pioneer;
  return person;
}

/** What the paste list shows: the lines read, the first of them, and what the bounds left out. */
export interface PasteView {
  count: number;
  first: PastedPerson[];
  notices: string[];
}

/** Badges drawn under the text. */
export const PASTE_SHOWN = 30;

/** The people of a pasted text, as creates, and its view. */
export function readPaste(text: string): { view: PasteView; writes: ImportAction[] } {
  const bounded = boundPastedText(text);
  const lines = readPastedList(bounded.text);
  const writes = lines.map((line): ImportAction => ({ action: "create", person: pastedPerson(line), changes: [], warnings: [] }));
  return { view: { count: lines.length, first: lines.slice(0, PASTE_SHOWN), notices: bounded.notices }, writes };
}
