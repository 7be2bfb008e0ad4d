// The page's side of the import's worker: one worker per chosen file, ended
// when the file is dropped. Where the platform has no workers (the test
// runner), the same session runs in place, one task later.

import type { Person } from "../../data/schema";
import type { ImportMapping } from "./headers";
import { ImportSession, type PlanView, type SheetView } from "./importSession";
import type { PasteView } from "./pastedLines";
import type { ImportAction } from "./planImport";
import type { ChosenState } from "./readImportFile";

export type ImportRequest =
  | { id: number; kind: "read"; file: File; chosen: ChosenState }
  | { id: number; kind: "paste"; text: string }
  | { id: number; kind: "plan"; mapping: ImportMapping; people: readonly Person[] }
  | { id: number; kind: "writes"; from: number; count: number };

type WithoutId<T> = T extends unknown ? Omit<T, "id"> : never;

export type ImportAnswer = { id: number; value: SheetView | PlanView | PasteView | ImportAction[] } | { id: number; error: string };

export interface ImportOffPage {
  /** `chosen`: the file as it was when the user chose it. */
  read(file: File, chosen: ChosenState): Promise<SheetView>;
  /** A pasted text read as new people; its writes are then those that `writes` gives. */
  paste(text: string): Promise<PasteView>;
  plan(mapping: ImportMapping, people: readonly Person[]): Promise<PlanView>;
  /** A slice of the last plan's writes; empty past the end. */
  writes(from: number, count: number): Promise<ImportAction[]>;
  close(): void;
}

const WORKER_FAILED = "Lecture du fichier impossible";

function inPlace(): ImportOffPage {
  const session = new ImportSession();
  const later = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    read: async (file, chosen) => {
      await later();
      return session.read(file, chosen);
    },
    paste: async (text) => {
      await later();
      return session.paste(text);
    },
    plan: async (mapping, people) => {
      await later();
      return session.plan(mapping, people);
    },
    writes: async (from, count) => {
      await later();
      return session.takeWrites(from, count);
    },
    close: () => {},
  };
}

export function openImportOffPage(): ImportOffPage {
  if (typeof Worker === "undefined") return inPlace();
  const worker = new Worker(new URL("./importWorker.ts", import.meta.url), { type: "module" });
  const pending = new Map<number, { resolve: (value: never) => void; reject: (e: Error) => void }>();
  let nextId = 1;
  const failAll = (message: string) => {
    for (const p of pending.values()) p.reject(new Error(message));
    pending.clear();
  };
  worker.onmessage = (event: MessageEvent<ImportAnswer>) => {
    const answer = event.data;
    const p = pending.get(answer.id);
    if (!p) return;
    pending.delete(answer.id);
    if ("error" in answer) p.reject(new Error(answer.error));
    else p.resolve(answer.value as never);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    failAll(event.message || WORKER_FAILED);
  };
  const ask = <T,>(request: WithoutId<ImportRequest>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (value: never) => void, reject });
      worker.postMessage({ ...request, id });
    });
  return {
    read: (file, chosen) => ask<SheetView>({ kind: "read", file, chosen }),
    paste: (text) => ask<PasteView>({ kind: "paste", text }),
    plan: (mapping, people) => ask<PlanView>({ kind: "plan", mapping, people }),
    writes: (from, count) => ask<ImportAction[]>({ kind: "writes", from, count }),
    close: () => {
      worker.terminate();
      failAll(WORKER_FAILED);
    },
  };
}
