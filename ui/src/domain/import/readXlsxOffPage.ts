// The workbook read in a worker of its own, ended once it answers. Where
// the platform has no workers (the test runner), it is read in place.

import { readXlsxRows } from "./xlsx";
import type { XlsxWorkerAnswer } from "./xlsxWorker";

export function readXlsxOffPage(bytes: Uint8Array): Promise<string[][]> {
  if (typeof Worker === "undefined") return readXlsxRows(bytes);
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./xlsxWorker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<XlsxWorkerAnswer>) => {
      worker.terminate();
      const answer = event.data;
      if ("rows" in answer) resolve(answer.rows);
      else reject(new Error(answer.error));
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || "Fichier Excel illisible"));
    };
    worker.postMessage(bytes);
  });
}
