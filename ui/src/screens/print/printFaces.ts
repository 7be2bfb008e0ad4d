import { useEffect, useState } from "react";

export type Printout = "s140" | "list";

/** The faces each printout draws with (the print faces of index.css). */
export const printFaces: Record<Printout, readonly string[]> = {
  s140: ['400 16px "Carlito Print"', '700 16px "Carlito Print"', 'italic 400 16px "Carlito Print"'],
  list: [
    '400 16px "Inter Print"',
    '500 16px "Inter Print"',
    '600 16px "Inter Print"',
    '700 16px "Inter Print"',
    '600 16px "Geist Print"',
  ],
};

// A letter of each subset of the faces (latin, latin-ext): both are loaded.
const sample = "a\u0100";

const loading = new Map<Printout, Promise<void>>();
const loaded = new Set<Printout>();

const fontSet = (): FontFaceSet | undefined => (typeof document === "undefined" ? undefined : document.fonts);

/**
 * Loads the printout's faces; resolves once they and every other font the
 * page is waiting for are in. A face that fails to load is given up: the
 * printout is then measured with what the page draws instead.
 */
export function loadPrintFaces(printout: Printout): Promise<void> {
  let done = loading.get(printout);
  if (!done) {
    const fonts = fontSet();
    const faces = fonts ? Promise.all(printFaces[printout].map((face) => fonts.load(face, sample))).then(() => fonts.ready) : Promise.resolve();
    done = faces
      .catch(() => {})
      .then(() => {
        loaded.add(printout);
      });
    loading.set(printout, done);
  }
  return done;
}

/** Whether the printout's faces are in (at once when the page has no font loading to wait for). */
export function printFacesLoaded(printout: Printout): boolean {
  return fontSet() === undefined || loaded.has(printout);
}

/**
 * Whether the printout can be measured: its faces are in. A printout measured
 * with the faces drawn meanwhile would be fitted to other widths than it prints at.
 */
export function usePrintFaces(printout: Printout): boolean {
  const [, arrived] = useState(0);
  const ready = printFacesLoaded(printout);
  useEffect(() => {
    if (ready) return;
    let live = true;
    void loadPrintFaces(printout).then(() => {
      if (live) arrived((n) => n + 1);
    });
    return () => {
      live = false;
    };
  }, [printout, ready]);
  return ready;
}
