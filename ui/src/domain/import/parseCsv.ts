// Text files of people lists: UTF-8 or windows-1252, cells separated by tabs,
// semicolons or commas, with quoted cells that may hold separators and line
// breaks.

// Bytes 0x80 to 0x9F of windows-1252 as the WHATWG Encoding Standard maps
// them; the other bytes are their own code points. Written out because some
// engines decode this label as Latin-1 and lose €, œ and ’.
const cp1252High = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];

export function decodeWindows1252(bytes: Uint8Array): string {
  const parts: string[] = [];
  const chunk = new Uint16Array(Math.min(bytes.length, 8192));
  for (let start = 0; start < bytes.length; start += chunk.length) {
    const end = Math.min(bytes.length, start + chunk.length);
    for (let i = start; i < end; i++) {
      const b = bytes[i];
      chunk[i - start] = b >= 0x80 && b <= 0x9f ? cp1252High[b - 0x80] : b;
    }
    parts.push(String.fromCharCode(...chunk.subarray(0, end - start)));
  }
  return parts.join("");
}

/**
 * UTF-16 when the file opens with its byte-order mark (spreadsheets save
 * "Unicode text" so); else UTF-8 (byte-order mark dropped), and the whole
 * file as windows-1252 when any byte is not UTF-8.
 */
export function decodeText(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes);
  const utf8 = new TextDecoder("utf-8").decode(bytes);
  if (!utf8.includes("\uFFFD")) return utf8;
  return decodeWindows1252(bytes);
}

const separators = ["\t", ";", ","] as const;

/** The first line that holds any separator (a title line above the table holds none), else the first line. */
function separatorLine(text: string): string {
  let first: string | undefined;
  for (let start = 0; start <= text.length; ) {
    const end = text.indexOf("\n", start);
    let line = end < 0 ? text.slice(start) : text.slice(start, end);
    if (line.endsWith("\r")) line = line.slice(0, -1);
    first ??= line;
    if (separators.some((sep) => line.includes(sep))) return line;
    if (end < 0) break;
    start = end + 1;
  }
  return first ?? "";
}

/** The separator with the most pieces on the first line that holds one (quotes not considered); ties go to the earlier. */
export function detectSeparator(text: string): string {
  const first = separatorLine(text);
  let best: string = separators[0];
  let bestCount = -1;
  for (const sep of separators) {
    const count = first.split(sep).length;
    if (count > bestCount) {
      best = sep;
      bestCount = count;
    }
  }
  return best;
}

export interface CsvBounds {
  /** Non-empty rows kept; later rows are counted only. */
  maxRows: number;
  /** Cells kept per row; cells further right are skipped unread. */
  maxColumns: number;
  /** Characters kept of one cell; the rest is skipped unread. */
  maxCell?: number;
  /**
   * A quote still open at the end, or one that took lines up to a quote
   * followed by text or into a value over `maxCell`, is read again as an
   * ordinary character (else it takes every line up to there into one cell).
   */
  rereadUnclosed?: boolean;
}

/** A quote that the text never closed: the line it opened on and the lines it would have swallowed. */
export interface UnclosedQuote {
  line: number;
  lines: number;
}

export interface RunOnQuote extends UnclosedQuote {
  /** Closed well, but what it took spans lines with separators and passes the value bound: rows, no note. */
  long?: true;
}

export interface BoundedCsv {
  rows: string[][];
  /** Non-empty rows in the whole text, kept or not. */
  totalRows: number;
  /** The cell count of each kept row before its cells were cut to the bound. */
  widths: number[];
  /** Lines (from 1) of the kept rows that had a cell cut to `maxCell`. */
  cut: number[];
  /** Where each kept row ends in the input: the index past its line break. */
  ends: number[];
  /** Quotes opened and never closed (each read again as an ordinary character when the bounds ask so). */
  unclosed: UnclosedQuote[];
  /**
   * Quotes that ran past their line to a quote followed by text, which no
   * well-formed value ends with, or into a value over `maxCell` (`long`):
   * two stray quotes pairing up across rows. Each is read again as an
   * ordinary character when the bounds ask so.
   */
  runOn: RunOnQuote[];
}

export function parseCsv(input: string): string[][] {
  return parseCsvBounded(input, { maxRows: Infinity, maxColumns: Infinity }).rows;
}

// A text may hold several quotes that never close or run on; past this many,
// the rest is read as it comes (and the cell bound cuts what one takes).
const MAX_REREADS = 8;

/**
 * `parseCsv` keeping at most the bounds, in time linear in the text and memory
 * bounded by what it keeps. A quote still open at the end of the text takes
 * every line after it into one cell: it is reported, and with
 * `rereadUnclosed` the text is read again from that quote, taken as an
 * ordinary character.
 */
export function parseCsvBounded(input: string, bounds: CsvBounds): BoundedCsv {
  const text = input.startsWith("\uFEFF") ? input.slice(1) : input;
  const sep = detectSeparator(text);
  const maxCell = bounds.maxCell ?? Infinity;
  const rows: string[][] = [];
  const widths: number[] = [];
  const cut: number[] = [];
  const ends: number[] = [];
  const skipped = input.length - text.length;
  const unclosed: UnclosedQuote[] = [];
  const runOn: RunOnQuote[] = [];
  let totalRows = 0;
  let row: string[] = [];
  let width = 0;
  let rowHasText = false;
  let field = "";
  // Whether the field has any character: a skipped field keeps none of them.
  let fieldStarted = false;
  let fieldHasText = false;
  let fieldCut = false;
  let quoted = false;
  let keeping = true;
  // The text's line (from 1), the line where the row began, and the last line that held a character.
  let line = 1;
  let rowLine = 1;
  let lastTextLine = 1;
  let rowCut = false;
  // Where the open quote began: its index and line.
  let quoteAt = -1;
  let quoteLine = 0;
  // Whether the open quote took a separator on a later line than its own: rows, not a note.
  let sepPastLine = false;
  const add = (ch: string) => {
    fieldStarted = true;
    if (keeping) {
      if (field.length < maxCell) field += ch;
      else fieldCut = true;
    } else if (!fieldHasText && ch.trim() !== "") fieldHasText = true;
  };
  const endField = () => {
    if (keeping) {
      const cell = field.trim();
      row.push(cell);
      if (cell !== "") rowHasText = true;
      if (fieldCut) rowCut = true;
    } else if (fieldHasText) rowHasText = true;
    width++;
    field = "";
    fieldStarted = false;
    fieldHasText = false;
    fieldCut = false;
    keeping = rows.length < bounds.maxRows && width < bounds.maxColumns;
  };
  const endRow = (end: number) => {
    endField();
    if (rowHasText) {
      totalRows++;
      if (rows.length < bounds.maxRows && row.some((cell) => cell !== "")) {
        rows.push(row);
        widths.push(width);
        ends.push(end + skipped);
        if (rowCut) cut.push(rowLine);
      }
    }
    row = [];
    width = 0;
    rowHasText = false;
    rowCut = false;
    keeping = rows.length < bounds.maxRows;
  };
  const newLine = () => {
    line++;
    if (!quoted) rowLine = line;
  };
  const rereads = () => unclosed.length + runOn.length;
  // Back to the open quote: from there it is an ordinary character. Gives the index to go on from.
  const reread = () => {
    quoted = false;
    line = quoteLine;
    field = "";
    fieldCut = false;
    fieldHasText = false;
    lastTextLine = quoteLine;
    add('"');
    return quoteAt;
  };
  // Whether the closing quote at `i` is followed by text before the next separator or line end.
  const textFollows = (i: number) => {
    let j = i + 1;
    while (j < text.length && (text[j] === " " || text[j] === "\t") && text[j] !== sep) j++;
    return j < text.length && text[j] !== sep && text[j] !== "\n" && text[j] !== "\r";
  };
  for (let i = 0; ; i++) {
    if (i >= text.length) {
      if (!quoted || rereads() >= MAX_REREADS) break;
      unclosed.push({ line: quoteLine, lines: lastTextLine - quoteLine + 1 });
      if (!bounds.rereadUnclosed) break;
      i = reread();
      continue;
    }
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          add('"');
          i++;
        } else if (line > quoteLine && rereads() < MAX_REREADS && ((fieldCut && sepPastLine) || textFollows(i))) {
          runOn.push(textFollows(i) ? { line: quoteLine, lines: line - quoteLine + 1 } : { line: quoteLine, lines: line - quoteLine + 1, long: true });
          if (bounds.rereadUnclosed) i = reread();
          else quoted = false;
        } else quoted = false;
      } else {
        if (ch === sep && line > quoteLine) sepPastLine = true;
        if (ch === "\n" || (ch === "\r" && text[i + 1] !== "\n")) newLine();
        else if (ch !== "\r") lastTextLine = line;
        add(ch);
      }
      continue;
    }
    if (ch !== "\n" && ch !== "\r") lastTextLine = line;
    if (ch === '"' && !fieldStarted) {
      quoted = true;
      quoteAt = i;
      quoteLine = line;
      sepPastLine = false;
    } else if (ch === sep) {
      endField();
    } else if (ch === "\n") {
      endRow(i + 1);
      newLine();
    } else if (ch === "\r") {
      if (text[i + 1] === "\n") i++;
      endRow(i + 1);
      newLine();
    } else add(ch);
  }
  if (fieldStarted || width > 0) endRow(text.length);
  return { rows, totalRows, widths, cut, ends, unclosed, runOn };
}
