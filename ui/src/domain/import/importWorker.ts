// The import's worker: reads a chosen file or a pasted list and plans its
// import off the page's thread, so a large, wide or hostile input never
// freezes the window.

import { ImportSession } from "./importSession";
import type { ImportRequest, ImportAnswer } from "./importOffPage";

const session = new ImportSession();

self.onmessage = async (event: MessageEvent<ImportRequest>) => {
  const request = event.data;
  let answer: ImportAnswer;
  try {
    const value =
      request.kind === "read" ? await session.read(request.file, request.chosen)
      : request.kind === "paste" ? session.paste(request.text)
      : request.kind === "plan" ? session.plan(request.mapping, request.people)
      : session.takeWrites(request.from, request.count);
    answer = { id: request.id, value };
  } catch (e) {
    answer = { id: request.id, error: e instanceof Error ? e.message : String(e) };
  }
  self.postMessage(answer);
};
