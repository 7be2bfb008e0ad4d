import type { RelayResponse } from "./types";

const utf8 = new TextDecoder();

/**
 * A relay answer as the forwarder hands it over: JSON, or for a list, bytes
 * made of one JSON line {status, json, lengths} and then the items' texts
 * end to end, each as the relay sent it. Each item is cut out by its length,
 * so nothing reads the whole answer as one text.
 */
export function relayResponseOf(answer: RelayResponse | Uint8Array): RelayResponse {
  if (!(answer instanceof Uint8Array)) return answer;
  const end = answer.indexOf(0x0a);
  if (end < 0) throw new Error("la réponse du relais n’est pas une liste");
  const head = JSON.parse(utf8.decode(answer.subarray(0, end))) as { status: number; json: unknown; lengths: number[] };
  const items: string[] = [];
  let at = end + 1;
  for (const length of head.lengths) {
    items.push(utf8.decode(answer.subarray(at, at + length)));
    at += length;
  }
  return { status: head.status, json: head.json, items };
}
