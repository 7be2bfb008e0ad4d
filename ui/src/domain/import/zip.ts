// The few ZIP structures a workbook needs: the end record, the central
// directory and the local headers. Sizes come from the central directory, so
// entries written with a data descriptor read too. Every size is bounded: a
// workbook is small, and a crafted archive must not exhaust the page.

export const ARCHIVE_INCOMPLETE = "Fichier Excel illisible (archive incomplète)";
export const ARCHIVE_TOO_LARGE = "Fichier Excel trop volumineux";

/** Largest text kept for one entry, and for all kept entries together, once inflated. */
export interface ZipLimits {
  entryBytes: number;
  totalBytes: number;
}

// A sheet of some 25,000 people of thirty columns fits in 32 MiB; the
// platform inflates at some tens of MB/s, so a bomb is refused within a second or so.
export const zipLimits: Readonly<ZipLimits> = { entryBytes: 32 * 1024 * 1024, totalBytes: 64 * 1024 * 1024 };

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
const isSig = (b: Uint8Array, at: number, third: number, fourth: number) =>
  b[at] === 0x50 && b[at + 1] === 0x4b && b[at + 2] === third && b[at + 3] === fourth;

// Compressed bytes handed to the stream at a time. DEFLATE expands at most
// about 1032 times, so one piece yields at most some 16 MiB before the count
// is looked at again: a bomb stops near its cap instead of inflating whole.
const INPUT_PIECE = 16 * 1024;

/** Raw DEFLATE through the platform's stream, stopped once more than `limit` bytes come out. */
export async function inflateRaw(data: Uint8Array, limit = zipLimits.entryBytes): Promise<Uint8Array> {
  const stream = new DecompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  let stopped = false;
  // Fed piece by piece: the stream transforms a piece only once its output
  // is being read, so the feeding keeps pace with the count below.
  const feeding = (async () => {
    for (let at = 0; at < data.length && !stopped; at += INPUT_PIECE) {
      await writer.write(data.subarray(at, at + INPUT_PIECE) as Uint8Array<ArrayBuffer>);
    }
    if (!stopped) await writer.close();
  })().catch(() => {}); // a failure shows on the reading side
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) throw new Error(ARCHIVE_TOO_LARGE);
      chunks.push(value);
    }
  } catch (e) {
    stopped = true;
    await reader.cancel().catch(() => {});
    throw e;
  } finally {
    await feeding;
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

const utf8 = new TextDecoder("utf-8");

export async function readZipEntries(
  bytes: Uint8Array,
  accept: (name: string) => boolean,
  limits: Readonly<ZipLimits> = zipLimits,
): Promise<Map<string, string>> {
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 65557); at--) {
    if (isSig(bytes, at, 0x05, 0x06)) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new Error(ARCHIVE_INCOMPLETE);
  const count = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  const entries = new Map<string, string>();
  let kept = 0;
  for (let i = 0; i < count && at + 46 <= bytes.length && isSig(bytes, at, 0x01, 0x02); i++) {
    const method = u16(bytes, at + 10);
    const size = u32(bytes, at + 20);
    const nameLength = u16(bytes, at + 28);
    const next = at + 46 + nameLength + u16(bytes, at + 30) + u16(bytes, at + 32);
    const local = u32(bytes, at + 42);
    const name = utf8.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at = next;
    if (!accept(name)) continue;
    if (local + 30 > bytes.length) throw new Error(ARCHIVE_INCOMPLETE);
    const start = local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28);
    if (start + size > bytes.length) throw new Error(ARCHIVE_INCOMPLETE);
    const raw = bytes.subarray(start, start + size);
    if (method === 0 && raw.length > limits.entryBytes) throw new Error(ARCHIVE_TOO_LARGE);
    const data = method === 0 ? raw : await inflateRaw(raw, Math.min(limits.entryBytes, limits.totalBytes - kept));
    kept += data.length;
    if (kept > limits.totalBytes) throw new Error(ARCHIVE_TOO_LARGE);
    entries.set(name, utf8.decode(data));
  }
  return entries;
}
