import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fileName, useExport } from "./useExport";

afterEach(cleanup);

function Exporter({ call }: { call: () => Promise<string | null> }) {
  const e = useExport(call);
  return (
    <>
      <button type="button" onClick={e.run}>
        Exporter
      </button>
      <span data-testid="out">{e.error ?? e.path ?? ""}</span>
      <span data-testid="busy">{String(e.busy)}</span>
    </>
  );
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("useExport", () => {
  it("one call however fast the clicks; the written path, then the failure's text", async () => {
    let pending = deferred<string | null>();
    const call = vi.fn(() => pending.promise);
    render(<Exporter call={call} />);
    const button = screen.getByRole("button", { name: "Exporter" });
    // Both clicks before React draws again.
    act(() => {
      button.click();
      button.click();
    });
    fireEvent.click(button);
    expect(call).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("busy").textContent).toBe("true");
    await act(async () => pending.resolve("/home/u/Documents/tvl-personnes-2026-12-13.csv"));
    expect(screen.getByTestId("out").textContent).toBe("/home/u/Documents/tvl-personnes-2026-12-13.csv");
    expect(screen.getByTestId("busy").textContent).toBe("false");

    pending = deferred<string | null>();
    fireEvent.click(button);
    expect(call).toHaveBeenCalledTimes(2);
    await act(async () => pending.reject(new Error("Permission non accordée")));
    expect(screen.getByTestId("out").textContent).toBe("Permission non accordée");

    // Cancelled after a failure: the error goes, and no path is said saved.
    pending = deferred<string | null>();
    fireEvent.click(button);
    await act(async () => pending.resolve(null));
    expect(screen.getByTestId("out").textContent).toBe("");
  });

  it("a cancelled dialog keeps the last path; a failure takes it back", async () => {
    let pending = deferred<string | null>();
    render(<Exporter call={() => pending.promise} />);
    const button = screen.getByRole("button", { name: "Exporter" });
    fireEvent.click(button);
    await act(async () => pending.resolve("/home/u/copie.ydoc"));
    pending = deferred<string | null>();
    fireEvent.click(button);
    await act(async () => pending.resolve(null));
    expect(screen.getByTestId("out").textContent).toBe("/home/u/copie.ydoc");
    pending = deferred<string | null>();
    fireEvent.click(button);
    await act(async () => pending.reject(new Error("ce n’est pas un fichier ordinaire")));
    pending = deferred<string | null>();
    fireEvent.click(button);
    await act(async () => pending.resolve(null));
    expect(screen.getByTestId("out").textContent).toBe("");
  });

  it.each([
    ["/home/u/a.csv", "a.csv"],
    ["C:\\Users\\u\\b.ydoc", "b.ydoc"],
    ["c.qvk", "c.qvk"],
  ])("fileName(%s)", (path, name) => {
    expect(fileName(path)).toBe(name);
  });
});
