import { useEffect, useRef, useState } from "react";
import { GitMerge, X } from "lucide-react";
import { api } from "../bridge/api";
import { useMap, usePeople, usePrograms } from "../data/hooks";
import { mergeNoticeId, mergeNoticeText, readMergeNotices, type MergeNotice } from "../domain/mergeNotices";
import { counted } from "../domain/plural";
import { Button } from "../kit/Button";

interface Shown {
  id: string;
  notice: MergeNotice;
}

/**
 * What merges with other computers changed of this computer's writes: each
 * notice once, whether it was held for the page's start or arrived later,
 * until closed. One panel in the corner, bounded in height and scrolling
 * inside; around its card the page under it keeps its clicks.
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
  const closeAll = () => setShown([]);
  const doc = { people, programs, auxClass };
  const count = counted(shown.length, "modification fusionnée", "modifications fusionnées");
  return (
    <div
      className="pointer-events-none fixed right-5 bottom-5 z-40 flex w-[420px] max-w-[calc(100vw-2.5rem)] flex-col print:hidden"
      data-testid="merge-notices"
    >
      <section
        aria-label={count}
        data-testid="merge-panel"
        className="pointer-events-auto flex max-h-[min(45vh,26rem)] flex-col overflow-hidden rounded-xl border border-line bg-card shadow-card"
      >
        <header className="flex shrink-0 items-center gap-2.5 border-b border-line py-2 pr-2 pl-4">
          <GitMerge size={16} className="shrink-0 text-apply" aria-hidden="true" />
          <p className="min-w-0 flex-1 text-[13px] font-semibold" data-testid="merge-count">
            {count}
          </p>
          <Button variant="ghost" size="sm" onClick={closeAll}>
            Tout fermer
          </Button>
        </header>
        <div className="scroll-thin min-h-0 flex-1 divide-y divide-line overflow-y-auto" data-testid="merge-list">
          {shown.map(({ id, notice }) => (
            <div key={id} role="status" data-testid="merge-notice" className="flex items-start gap-2.5 px-4 py-3">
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
      </section>
    </div>
  );
}
