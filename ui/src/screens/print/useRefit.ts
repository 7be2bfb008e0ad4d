import { useLayoutEffect, type RefObject } from "react";

// Fits the element before it is drawn, and again when a font arrives or its
// size changes: a fit measured with stand-in faces would not be the printed one.
export function useRefit<T extends HTMLElement>(ref: RefObject<T | null>, refit: (el: T) => void) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let live = true;
    const run = () => {
      if (live) refit(el);
    };
    run();
    void document.fonts?.ready.then(run);
    if (typeof ResizeObserver === "undefined") {
      return () => {
        live = false;
      };
    }
    const observer = new ResizeObserver(run);
    observer.observe(el);
    return () => {
      live = false;
      observer.disconnect();
    };
  });
}
