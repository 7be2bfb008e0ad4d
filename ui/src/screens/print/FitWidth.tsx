import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

// A4 at 96 pixels to the inch.
export const A4_WIDTH_PX = (210 / 25.4) * 96;

/**
 * Scales its content down on screen so that a sheet of `width` pixels fits
 * the area's width (no sideways scrolling); printing is not scaled.
 */
export function FitWidth({ width, children }: { width: number; children: ReactNode }) {
  const outer = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const [fit, setFit] = useState({ scale: 1, height: 0 });
  useLayoutEffect(() => {
    const o = outer.current;
    const i = inner.current;
    if (!o || !i) return;
    const measure = () => {
      const room = o.clientWidth;
      const scale = room > 0 ? Math.min(1, room / width) : 1;
      const height = i.offsetHeight * scale;
      setFit((f) => (f.scale === scale && f.height === height ? f : { scale, height }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(o);
    observer.observe(i);
    return () => observer.disconnect();
  }, [width]);
  const scaled = fit.scale < 1;
  return (
    <div
      ref={outer}
      data-fit={fit.scale.toFixed(3)}
      className="print:!h-auto"
      style={scaled ? { height: fit.height } : undefined}
    >
      <div
        ref={inner}
        className="origin-top-left print:!w-auto print:!transform-none"
        style={scaled ? { width, transform: `scale(${fit.scale})` } : undefined}
      >
        {children}
      </div>
    </div>
  );
}
