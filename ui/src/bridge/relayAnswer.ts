import type { ItemTexts, RelayResponse } from "./types";

const utf8 = new TextDecoder();

/**
 * A list's items over the answer's bytes: each item's text is decoded only
 * when asked for, so that a list of many small items never stands in the
 * page as that many texts at once.
 */
class ItemsOfBytes implements ItemTexts {
  constructor(
    private readonly bytes: Uint8Array,
    /** Where each item starts, and after the last one where it ends. */
    private readonly starts: Float64Array,
  ) {}

  get length(): number {
    return this.starts.length - 1;
  }

  at(index: number): string | undefined {
    if (!Number.isInteger(index) || index < 0 || index >= this.length) return undefined;
    return utf8.decode(this.bytes.subarray(this.starts[index], this.starts[index + 1]));
  }
}

/**
 * A relay answer as the forwarder hands it over: JSON, or for a list, bytes
 * made of one JSON line {status, json, lengths} and then the items' texts
 * end to end, each as the relay sent it. Each item is cut out by its length
 * when it is read, so nothing reads the whole answer as one text.
 */
export function relayResponseOf(answer: RelayResponse | Uint8Array): RelayResponse {
  if (!(answer instanceof Uint8Array)) return answer;
  const end = answer.indexOf(0x0a);
  if (end < 0) throw new Error("la réponse du relais n’est pas une liste");
  const head = JSON.parse(utf8.decode(answer.subarray(0, end))) as { status: number; json: unknown; lengths: number[] };
  const starts = new Float64Array(head.lengths.length + 1);
  let at = end + 1;
  head.lengths.forEach((length, i) => {
    starts[i] = at;
    at += length;
  });
  starts[head.lengths.length] = at;
  return { status: head.status, json: head.json, items: new ItemsOfBytes(answer, starts) };
}
