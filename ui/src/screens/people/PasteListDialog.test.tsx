import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Person } from "../../data/schema";
import { congregationDoc } from "../../data/store";
import { cutValuesText, MAX_VALUE_CHARS } from "../../domain/import/importLimits";
import { commitHeldEdits } from "../../kit/heldEdits";
import { PasteListDialog } from "./PasteListDialog";

afterEach(() => {
  cleanup();
  congregationDoc.transact(() => congregationDoc.getMap("people").clear());
});

const people = () => Object.values(congregationDoc.getMap("people").toJSON() as Record<string, Person>);
// The lines are read one task later, as in the worker: bounds generous for a loaded machine.
const later = { timeout: 30000 };
const paste = (text: string) => fireEvent.change(screen.getByLabelText("Liste"), { target: { value: text } });
const lines = (n: number) => Array.from({ length: n }, (_, i) => `P${i}; Roy; ${i % 2 ? "F" : "M"}`).join("\n");

describe("PasteListDialog", () => {
  it("reads the lines off the page's thread and adds every one", async () => {
    const onClose = vi.fn();
    render(<PasteListDialog open onClose={onClose} />);
    paste(`Prénom;Nom\nJean; Morel; M; ancien\nLéa; Morel; F; proclamateur pionnier permanent\nAnne ${"x".repeat(MAX_VALUE_CHARS)}`);
    const add = await screen.findByText("Ajouter 3 personnes", {}, later);
    expect(screen.getByText("Jean Morel · Ancien")).toBeTruthy();
    expect(document.querySelector("[data-paste-notice]")!.textContent).toBe(cutValuesText([4]));
    act(() => fireEvent.click(add));
    await waitFor(() => expect(onClose).toHaveBeenCalled(), later);
    const stored = people();
    expect(stored.map((p) => [p.firstName, p.lastName.length, p.gender, p.status, p.pioneer])).toEqual([
      ["Jean", 5, "M", "elder", undefined],
      ["Léa", 5, "F", "publisher", "regular"],
      ["Anne", MAX_VALUE_CHARS - 5, "M", "publisher", undefined],
    ]);
    // Emptied by the redraw that follows the close, not with it.
    await waitFor(() => expect((screen.getByLabelText("Liste") as HTMLTextAreaElement).value).toBe(""), later);
  });

  it("a close asked while the list is written waits for its last person", async () => {
    render(<PasteListDialog open onClose={() => {}} />);
    paste(lines(2000));
    const add = await screen.findByText("Ajouter 2000 personnes", {}, later);
    act(() => fireEvent.click(add));
    // The dialog says how far it is; the close hands over only once all are stored.
    await waitFor(() => expect(document.querySelector("[data-import-progress]")).not.toBeNull(), later);
    expect(people().length).toBeLessThan(2000);
    // Counted the moment the hand-over ends, before anything else may run.
    const handedOver = await commitHeldEdits(async () => {}).then(() => people().length);
    expect(handedOver).toBe(2000);
  });
});
