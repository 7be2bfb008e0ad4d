// Applies native updates to the replica with Yjs's own algorithm, read through
// a decoder that allocates less: the stock one makes a view object for every
// string and every 64-bit number, and a start with 20,000 entries spent most
// of its time making and collecting them. Values of the kinds that the document never
// holds (float32, bigint, bytes) are left to the stock reader.

import * as Y from "yjs";

interface Cursor {
  arr: Uint8Array;
  pos: number;
}

// As Yjs reads texts: a leading U+FEFF is text, not a mark to drop, and bytes
// that are not UTF-8 refuse the update instead of becoming U+FFFD.
const utf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const views = new WeakMap<Uint8Array, DataView>();

function viewOf(arr: Uint8Array): DataView {
  let view = views.get(arr);
  if (!view) {
    view = new DataView(arr.buffer, arr.byteOffset, arr.byteLength);
    views.set(arr, view);
  }
  return view;
}

const endOfArray = () => new Error("Unexpected end of array");
const outOfRange = () => new Error("Integer out of Range");

function readUint(d: Cursor): number {
  const arr = d.arr;
  let num = 0;
  let mult = 1;
  while (d.pos < arr.length) {
    const r = arr[d.pos++];
    num += (r & 127) * mult;
    mult *= 128;
    if (r < 128) return num;
    if (num > Number.MAX_SAFE_INTEGER) throw outOfRange();
  }
  throw endOfArray();
}

function readInt(d: Cursor): number {
  const arr = d.arr;
  if (d.pos >= arr.length) throw endOfArray();
  let r = arr[d.pos++];
  let num = r & 63;
  let mult = 64;
  const sign = (r & 64) > 0 ? -1 : 1;
  if ((r & 128) === 0) return sign * num;
  while (d.pos < arr.length) {
    r = arr[d.pos++];
    num += (r & 127) * mult;
    mult *= 128;
    if (r < 128) return sign * num;
    if (num > Number.MAX_SAFE_INTEGER) throw outOfRange();
  }
  throw endOfArray();
}

// Short ASCII strings repeat all through a document (keys, ids, names):
// each is made once and found again by a hash of its bytes, which spares the
// collector most of the strings and the engine most of its key lookups.
const CACHE_SLOTS = 4096;
const cache: (string | undefined)[] = new Array(CACHE_SLOTS);

function readString(d: Cursor): string {
  const len = readUint(d);
  const arr = d.arr;
  const start = d.pos;
  const end = start + len;
  if (end > arr.length) throw endOfArray();
  d.pos = end;
  if (len <= 32) {
    let hash = len;
    let i = start;
    for (; i < end; i++) {
      const c = arr[i];
      if (c > 127) break;
      hash = (Math.imul(hash, 31) + c) | 0;
    }
    if (i === end) {
      const slot = hash & (CACHE_SLOTS - 1);
      const known = cache[slot];
      if (known !== undefined && known.length === len) {
        let j = 0;
        while (j < len && known.charCodeAt(j) === arr[start + j]) j++;
        if (j === len) return known;
      }
      const made = String.fromCharCode.apply(null, arr.subarray(start, end) as unknown as number[]);
      cache[slot] = made;
      return made;
    }
  }
  return utf8.decode(arr.subarray(start, end));
}

const stockReadAny = Y.UpdateDecoderV1.prototype.readAny;

function readAny(d: Cursor): unknown {
  if (d.pos >= d.arr.length) throw endOfArray();
  switch (d.arr[d.pos++]) {
    case 127:
      return undefined;
    case 126:
      return null;
    case 125:
      return readInt(d);
    case 123: {
      if (d.pos + 8 > d.arr.length) throw endOfArray();
      const value = viewOf(d.arr).getFloat64(d.pos, false);
      d.pos += 8;
      return value;
    }
    case 121:
      return false;
    case 120:
      return true;
    case 119:
      return readString(d);
    case 118: {
      const len = readUint(d);
      const obj: Record<string, unknown> = {};
      for (let i = 0; i < len; i++) {
        const key = readString(d);
        obj[key] = readAny(d);
      }
      return obj;
    }
    case 117: {
      const len = readUint(d);
      const list: unknown[] = [];
      for (let i = 0; i < len; i++) list.push(readAny(d));
      return list;
    }
    default:
      d.pos--;
      return stockReadAny.call({ restDecoder: d } as unknown as Y.UpdateDecoderV1);
  }
}

class LeanDecoder extends Y.UpdateDecoderV1 {
  readString(): string {
    return readString(this.restDecoder as Cursor);
  }

  readAny(): unknown {
    return readAny(this.restDecoder as Cursor);
  }
}

/** Y.applyUpdate, with the same result and errors for well-formed updates. */
export function applyUpdate(doc: Y.Doc, update: Uint8Array, origin: unknown): void {
  Y.applyUpdateV2(doc, update, origin, LeanDecoder);
}
