/// <reference types="vite/client" />
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useHeldEdit } from "../data/hooks";
import { commitHeldEdits } from "./heldEdits";
import { Input } from "./Input";

afterEach(cleanup);

const close = () => commitHeldEdits(async () => {});

// A dialog with its own save button, holding a field that hands its text to
// the dialog when left: the shape of the person editor.
function Form({ saved }: { saved: string[] }) {
  const [draft, setDraft] = useState("");
  useHeldEdit(() => {
    if (draft !== "") saved.push(draft);
  });
  return <Input aria-label="champ" defaultValue="" onLeave={(text) => setDraft(text.trim())} />;
}

describe("a field that writes when left", () => {
  it("writes at each leave, and at close only text typed since the last leave", async () => {
    const writes: string[] = [];
    render(<Input aria-label="champ" defaultValue="" onLeave={(text) => writes.push(text)} />);
    const field = screen.getByLabelText("champ");
    fireEvent.change(field, { target: { value: "Un" } });
    fireEvent.blur(field);
    await act(close);
    expect(writes).toEqual(["Un"]);

    fireEvent.change(field, { target: { value: "Deux" } });
    await act(close);
    await act(close);
    expect(writes).toEqual(["Un", "Deux"]);
  });

  it("the close waits for a write that answers later, and goes on when it fails", async () => {
    let answer: (fail?: boolean) => void = () => {};
    const sent: string[] = [];
    render(
      <Input
        aria-label="champ"
        defaultValue=""
        onLeave={(text) =>
          new Promise<void>((resolve, reject) => {
            answer = (fail) => (fail ? reject(new Error("refusé")) : (sent.push(text), resolve()));
          })
        }
      />,
    );
    fireEvent.change(screen.getByLabelText("champ"), { target: { value: "Nom" } });
    for (const fail of [false, true]) {
      let done = false;
      const closing = close().then(() => (done = true));
      await act(async () => {});
      expect(done).toBe(false);
      answer(fail);
      await closing;
      fireEvent.change(screen.getByLabelText("champ"), { target: { value: "Autre" } });
    }
    expect(sent).toEqual(["Nom"]);
  });

  it("a dialog asked at close sees the text its field just handed over", async () => {
    const saved: string[] = [];
    render(<Form saved={saved} />);
    fireEvent.change(screen.getByLabelText("champ"), { target: { value: " 12, 45 " } });
    await act(close);
    expect(saved).toEqual(["12, 45"]);
  });

  it("a field no longer shown is not asked", async () => {
    const writes: string[] = [];
    const { unmount } = render(<Input aria-label="champ" defaultValue="" onLeave={(text) => writes.push(text)} />);
    fireEvent.change(screen.getByLabelText("champ"), { target: { value: "Parti" } });
    unmount();
    await close();
    expect(writes).toEqual([]);
  });
});

// Every field of the interface that writes when left goes through the kit's
// onLeave, so that the close hands it over: a bare blur handler would not be.
describe("the interface's sources", () => {
  const sources = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../kit/**", "!../**/*.test.{ts,tsx}"], {
    query: "?raw",
    import: "default",
    eager: true,
  });

  it("write on leave only through the kit", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(50);
    const bare = Object.entries(sources)
      .filter(([, text]) => /\bonBlur(Capture)?\b|["'](blur|focusout)["']/.test(text))
      .map(([path]) => path);
    expect(bare).toEqual([]);
  });
});
