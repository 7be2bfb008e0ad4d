import { useEffect, useRef, useState } from "react";
import { GitMerge, X } from "lucide-react";
import { api } from "../bridge/api";
import { useMap, usePeople, usePrograms } from "../data/hooks";
import { mergeNoticeId, mergeNoticeText, readMergeNotices, type MergeNotice } from "../domain/mergeNotices";

interface Shown {
  id: string;
  notice: MergeNotice;
}

/**
 * The fields changed here and on another computer at once: each notice once,
 * whether it was held for the page's start or arrived later, until closed.
 */
export function MergeNotices() {
  const [shown, setShown] = useState<readonly Shown[]>([]);
  const seen = useRef(new Set<string>());
  const people = usePeople();
  const programs = usePrograms();
  const auxClass = useMap("settings").auxClass === true;

  useEffect(() => {
    let live = true;
    const add = (payload: unknown) => {
      if (!live) return;
      const fresh: Shown[] = [];
      for (const notice of readMergeNotices(payload)) {
        const id = mergeNoticeId(notice);
        if (seen.current.has(id)) continue;
        seen.current.add(id);
        fresh.push({ id, notice });
      }
      if (fresh.length > 0) setShown((all) => [...all, ...fresh]);
    };
    // Listening first: a notice sent while the held ones are on their way is
    // kept, and one in both answers is shown once.
    const unsubscribe = api.doc.onMerge(add);
    api.doc.merges().then(add, () => {
      // A native side without the command holds no notice.
    });
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);

  if (shown.length === 0) return null;
  const close = (id: string) => setShown((all) => all.filter((s) => s.id !== id));
  const doc = { people, programs, auxClass };
  return (
    <div className="scroll-thin fixed right-5 bottom-5 z-40 flex max-h-[60vh] w-[420px] max-w-[calc(100vw-2.5rem)] flex-col gap-2 overflow-y-auto print:hidden" data-testid="merge-notices">
      {shown.map(({ id, notice }) => (
        <div key={id} role="status" data-testid="merge-notice" className="flex items-start gap-2.5 rounded-xl border border-line bg-card px-4 py-3 shadow-card">
          <GitMerge size={16} className="mt-0.5 shrink-0 text-apply" aria-hidden="true" />
          <p data-selectable className="min-w-0 flex-1 text-[13px] leading-relaxed break-words">
            {mergeNoticeText(notice, doc)}
          </p>
          <button
            type="button"
            aria-label="Fermer"
            onClick={() => close(id)}
            className="-mr-1 flex size-6 shrink-0 items-center justify-center rounded-md text-muted transition hover:bg-ink/5 hover:text-ink"
          >
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
