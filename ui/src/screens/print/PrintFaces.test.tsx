import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { blankMidweek } from "../../data/schema";
import { congregationDoc, loadDocument } from "../../data/store";
import { mmToPx, S140_ROOM_MM } from "../../domain/print/s140Fit";
import { stubNative } from "../../testing/fakeNative";
import { PrintScreen } from "./PrintScreen";

// The page's fonts, whose print faces arrive when the test says so.
let facesIn = false;
let release: () => void = () => {};
const arrived = new Promise<void>((done) => {
  release = () => {
    facesIn = true;
    done();
  };
});
const loads: string[] = [];
const fonts = {
  load: (face: string) => {
    loads.push(face);
    return arrived.then(() => []);
  },
  get ready() {
    return arrived.then(() => fonts);
  },
};

const calls: string[] = [];
const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;

beforeAll(async () => {
  Object.defineProperty(document, "fonts", { value: fonts, configurable: true });
  // A sheet of two weeks is taller than its page in the faces drawn while the
  // print faces load, and fits in the print faces.
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      if (!this.parentElement?.classList.contains("s140-sheet")) return 0;
      const room = mmToPx(S140_ROOM_MM);
      return facesIn ? room / 2 : room * 2;
    },
  });
  stubNative(new Y.Doc(), {
    command: (name) => {
      calls.push(name);
      return undefined;
    },
  });
  await loadDocument();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 15, 12, 0));
  congregationDoc.transact(() => {
    congregationDoc.getMap("settings").set("name", "Lyon Centre");
    for (const weekOf of ["2025-03-03", "2025-03-10", "2025-03-17", "2025-03-24", "2025-03-31"]) {
      congregationDoc.getMap("programs").set(weekOf, { weekOf, updatedAt: 1, midweek: blankMidweek() });
    }
  });
});

afterAll(() => {
  cleanup();
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", height);
  delete (document as { fonts?: unknown }).fonts;
  vi.useRealTimers();
});

const weeksPerSheet = (c: HTMLElement) => Array.from(c.querySelectorAll(".s140-sheet"), (s) => s.querySelectorAll("[data-s140-week]").length);

describe("the S-140 before its faces are in", () => {
  it("keeps its weeks two to a sheet and prints only once fitted in its faces", async () => {
    const { container } = render(<PrintScreen />);
    expect(loads.length).toBeGreaterThan(0);
    expect(loads.every((face) => face.includes('"Carlito Print"'))).toBe(true);
    // Too tall in the faces drawn meanwhile: drawn smaller, not split.
    expect(weeksPerSheet(container)).toEqual([2, 2, 1]);
    await act(async () => fireEvent.click(screen.getByText("Imprimer ou PDF")));
    // Frames go by: the print waits for the faces, not for a time.
    await act(async () => {
      for (let i = 0; i < 5; i++) await new Promise((done) => requestAnimationFrame(done));
    });
    expect(calls).toEqual([]);

    await act(async () => release());
    await waitFor(() => expect(calls).toEqual(["print_page"]), { timeout: 30000 });
    expect(weeksPerSheet(container)).toEqual([2, 2, 1]);
    expect(Array.from(container.querySelectorAll<HTMLElement>(".s140-sheet > div"), (c) => c.dataset.s140Fit)).toEqual(["0", "0", "0"]);
  });
});
