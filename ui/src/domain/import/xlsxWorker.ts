// Reads a workbook off the page's main thread: inflating and scanning a
// large or hostile file must never freeze the window.

import { readXlsxRows } from "./xlsx";

export type XlsxWorkerAnswer = { rows: string[][] } | { error: string };

self.onmessage = async (event: MessageEvent<Uint8Array>) => {
  let answer: XlsxWorkerAnswer;
  try {
    answer = { rows: await readXlsxRows(event.data) };
  } catch (e) {
    answer = { error: e instanceof Error ? e.message : String(e) };
  }
  self.postMessage(answer);
};
