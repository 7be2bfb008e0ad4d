import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useWriteOnce } from "./useWriteOnce";

afterEach(cleanup);

function Writer({ round, onWrite, fail }: { round: number; onWrite: () => void; fail?: boolean }) {
  const writing = useWriteOnce(round);
  return (
    <button
      disabled={writing.busy}
      onClick={() =>
        writing.once(() => {
          onWrite();
          if (fail) writing.release();
        })
      }
    >
      Écrire
    </button>
  );
}

describe("useWriteOnce", () => {
  it("writes once per round, however fast the clicks", () => {
    let writes = 0;
    const { rerender } = render(<Writer round={1} onWrite={() => writes++} />);
    const button = screen.getByText("Écrire") as HTMLButtonElement;
    // Two clicks before any redraw: the second finds the write done.
    act(() => {
      button.click();
      button.click();
    });
    fireEvent.click(button);
    expect(writes).toBe(1);
    expect(button.disabled).toBe(true);
    rerender(<Writer round={2} onWrite={() => writes++} />);
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    expect(writes).toBe(2);
  });

  it("a released write can be tried again", () => {
    let writes = 0;
    render(<Writer round={1} fail onWrite={() => writes++} />);
    const button = screen.getByText("Écrire") as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    expect(writes).toBe(2);
    expect(button.disabled).toBe(false);
  });
});
