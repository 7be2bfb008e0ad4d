import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Person } from "../../data/schema";
import { congregationDoc } from "../../data/store";
import {
  cutValuesText, MAX_ROWS, MAX_VALUE_CHARS, runOnQuoteText, tooManyLinesText, unclosedQuoteText,
} from "../../domain/import/importLimits";
import { commitHeldEdits } from "../../kit/heldEdits";
import { stubHeldLeft } from "../../testing/fakeNative";
import { pasteRolesText } from "../../domain/import/pastedLines";
import { PasteListDialog } from "./PasteListDialog";

afterEach(() => {
  cleanup();
  congregationDoc.transact(() => congregationDoc.getMap("people").clear());
});

const people = () => Object.values(congregationDoc.getMap("people").toJSON() as Record<string, Person>);
// The lines are read one task later, as in the worker: bounds generous for a loaded machine.
const later = { timeout: 30000 };
const paste = (text: string) => fireEvent.change(screen.getByLabelText("Liste"), { target: { value: text } });
async function windowClose(choice?: string) {
  let answer: unknown;
  await act(async () => {
    answer = await window.__QUORVEL__!.beforeClose(choice);
  });
  return answer;
}
const lines = (n: number) => Array.from({ length: n }, (_, i) => `P${i}; Roy; ${i % 2 ? "F" : "M"}`).join("\n");

const where = " Pour changer le sexe, le statut ou les attributions d’une personne, ouvrez ensuite sa fiche (Personnes, puis un clic sur son nom).";

describe("what the list adds, in words", () => {
  it.each([
    [0, 0, undefined],
    [1, 0, "Cette personne est ajoutée comme frère, le frère avec les attributions d’un frère." + where],
    [2, 0, "Les 2 personnes sont ajoutées comme frères, chaque frère avec les attributions d’un frère." + where],
    [1, 1, "Cette personne est ajoutée comme sœur." + where],
    [3, 3, "Les 3 personnes sont ajoutées comme sœurs." + where],
    [2, 1, "1 personne est ajoutée comme frère, 1 personne est ajoutée comme sœur, le frère avec les attributions d’un frère." + where],
    [5, 2, "3 personnes sont ajoutées comme frères, 2 personnes sont ajoutées comme sœurs, chaque frère avec les attributions d’un frère." + where],
  ])("%i people, %i sisters", (count, sisters, text) => {
    expect(pasteRolesText(count, sisters)).toBe(text);
  });

  it("a plain list of names is said to be added as brothers, under the text", async () => {
    render(<PasteListDialog open onClose={() => {}} />);
    paste("Jean Dupont\nLéa Morel");
    await screen.findByText("Ajouter 2 personnes", {}, later);
    expect(document.querySelector("[data-paste-roles]")!.textContent).toBe(
      "Les 2 personnes sont ajoutées comme frères, chaque frère avec les attributions d’un frère." + where,
    );
    paste("Jean; Dupont; M\nLéa; Morel; F\nAnne; Roy; F");
    await screen.findByText("Ajouter 3 personnes", {}, later);
    expect(document.querySelector("[data-paste-roles]")!.textContent).toBe(
      "1 personne est ajoutée comme frère, 2 personnes sont ajoutées comme sœurs, le frère avec les attributions d’un frère." + where,
    );
  });
});

describe("PasteListDialog", () => {
  it("reads the lines off the page's thread and adds every one", async () => {
    const onClose = vi.fn();
    render(<PasteListDialog open onClose={onClose} />);
    paste(`Prénom;Nom;Sexe;Statut\nJean; Morel; M; ancien\nLéa; Morel; F; proclamateur pionnier permanent\nAnne;${"x".repeat(MAX_VALUE_CHARS + 5)}`);
    const add = await screen.findByText("Ajouter 3 personnes", {}, later);
    expect(screen.getByText("Jean Morel · Ancien")).toBeTruthy();
    expect(document.querySelector("[data-paste-notice]")!.textContent).toBe(cutValuesText([4]));
    act(() => fireEvent.click(add));
    await waitFor(() => expect(onClose).toHaveBeenCalled(), later);
    const stored = people();
    expect(stored.map((p) => [p.firstName, p.lastName.length, p.gender, p.status, p.pioneer])).toEqual([
      ["Jean", 5, "M", "elder", undefined],
      ["Léa", 5, "F", "publisher", "regular"],
      ["Anne", MAX_VALUE_CHARS, "M", "publisher", undefined],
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

  it("two stray quotes 3,000 lines apart in 5,000 rows: row 2 is named before anything is added", async () => {
    render(<PasteListDialog open onClose={() => {}} />);
    paste(Array.from({ length: MAX_ROWS }, (_, i) => `P${i};Roy;F;${i === 1 || i === 3000 ? '"' : ""}note ${i}`).join("\n"));
    // Every line is still one person.
    await screen.findByText(`Ajouter ${MAX_ROWS} personnes`, {}, later);
    expect([...document.querySelectorAll("[data-paste-notice]")].map((n) => n.textContent)).toEqual([
      runOnQuoteText(2, 3000),
      unclosedQuoteText(3001, MAX_ROWS - 3000),
    ]);
    expect(people()).toEqual([]);
  });

  it.each<[string, string, string, string[]]>([
    ["a title row and 5,000 people", ["Prénom;Nom;Sexe", ...Array.from({ length: MAX_ROWS }, (_, i) => `P${i};Roy;F`)].join("\r\n"),
      `Ajouter ${MAX_ROWS} personnes`, ["P0 Roy · Proclamateur baptisé"]],
    ["last name first", "Nom;Prénom\nDupont;Jean\nMorel;Léa", "Ajouter 2 personnes",
      ["Jean Dupont · Proclamateur baptisé", "Léa Morel · Proclamateur baptisé"]],
    ["a number column first", "N°;Prénom;Nom;Statut\n1;Jean;Dupont;ancien\n2;Léa;Morel;", "Ajouter 2 personnes",
      ["Jean Dupont · Ancien", "Léa Morel · Proclamateur baptisé"]],
    ["a quoted comma", 'Prénom,Nom\nJean,"Dupont, dit Jeannot"', "Ajouter 1 personne", ["Jean Dupont, dit Jeannot · Proclamateur baptisé"]],
  ])("a CSV export pasted with its title row is read as the file import reads it: %s", async (_name, text, button, badges) => {
    render(<PasteListDialog open onClose={() => {}} />);
    paste(text);
    await screen.findByText(button, {}, later);
    const shown = [...document.querySelectorAll("[data-paste-preview] > *")].map((b) => b.textContent);
    expect(shown.slice(0, badges.length)).toEqual(badges);
    expect(document.querySelector("[data-paste-notice]")).toBeNull();
  });

  it.each<[string, string[]]>([
    ["50,000 lines", Array.from({ length: 50000 }, (_, i) => `P${i}; Roy; F`)],
    ["a title row and 50,000 people, a note over two lines in the last read", ["Nom;Prénom;Notes",
      ...Array.from({ length: 50000 }, (_, i) => `Roy;P${i};${i === MAX_ROWS - 1 ? '"deux\nlignes"' : "n"}`)]],
  ])("%s pasted: the box keeps the rows read, the notice counts every line", async (_name, lines) => {
    render(<PasteListDialog open onClose={() => {}} />);
    const box = screen.getByLabelText("Liste") as HTMLTextAreaElement;
    fireEvent.paste(box, { clipboardData: { getData: (type: string) => (type === "text/plain" ? lines.join("\n") : "") } });
    await screen.findByText(`Ajouter ${MAX_ROWS} personnes`, {}, later);
    const read = lines.length - 50000 + MAX_ROWS;
    expect(box.value).toBe(lines.slice(0, read).join("\n") + "\n");
    expect([...document.querySelectorAll("[data-paste-notice]")].map((n) => n.textContent)).toEqual([tooManyLinesText(50000)]);
    // Read again as the box now holds it, the same people.
    paste(box.value + "P;Roy");
    await screen.findByText(`Ajouter ${MAX_ROWS} personnes`, {}, later);
    expect(document.querySelector("[data-paste-notice]")!.textContent).toBe(tooManyLinesText(MAX_ROWS + 1));
  });

  it("names typed and not added: asked about at the window's close, added on Enregistrer; not while the dialog is closed", async () => {
    const onClose = vi.fn();
    const { rerender } = render(<PasteListDialog open onClose={onClose} />);
    expect(await windowClose()).toBeNull();
    paste("Jean; Morel; M\nLéa; Morel; F");
    await screen.findByText("Ajouter 2 personnes", {}, later);
    expect(await windowClose()).toBe("list");
    expect(people()).toEqual([]);
    expect(await windowClose("save")).toBeNull();
    expect(people().map((p) => p.firstName)).toEqual(["Jean", "Léa"]);
    expect(onClose).toHaveBeenCalled();

    // Kept between openings, but a closed dialog holds nothing to ask about.
    paste("Anne; Roy; F");
    rerender(<PasteListDialog open={false} onClose={onClose} />);
    expect(await windowClose()).toBeNull();
  });

  it("« Annuler » means nothing is added: the close neither asks, adds nor names the list; reopened, it is there and asked about again", async () => {
    function Owner() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Rouvrir
          </button>
          <PasteListDialog open={open} onClose={() => setOpen(false)} />
        </>
      );
    }
    render(<Owner />);
    paste("Luc Collé");
    await screen.findByText("Ajouter 1 personne", {}, later);
    fireEvent.click(screen.getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    // Each way the window may close: asked, answered, a signal.
    expect(await windowClose()).toBeNull();
    expect(await windowClose("save")).toBeNull();
    const left = stubHeldLeft();
    try {
      expect(await windowClose("discard")).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
    expect(left).toEqual([]);
    expect(people()).toEqual([]);

    // The text waits for the next opening; open, it is the user's work again.
    fireEvent.click(screen.getByText("Rouvrir"));
    expect((screen.getByLabelText("Liste") as HTMLTextAreaElement).value).toBe("Luc Collé");
    await screen.findByText("Ajouter 1 personne", {}, later);
    expect(await windowClose()).toBe("list");
    expect(people()).toEqual([]);
    expect(await windowClose("save")).toBeNull();
    expect(people().map((p) => `${p.firstName} ${p.lastName}`)).toEqual(["Luc Collé"]);
  });

  it("a signal never starts the writes: the list is named for the next start", async () => {
    const left = stubHeldLeft();
    try {
      render(<PasteListDialog open onClose={() => {}} />);
      paste("Jean; Morel; M");
      await screen.findByText("Ajouter 1 personne", {}, later);
      expect(await windowClose("discard")).toBeNull();
      expect(left).toEqual([{ work: "list", who: "" }]);
      expect(people()).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("a paste under the bound is left to the box", () => {
    render(<PasteListDialog open onClose={() => {}} />);
    const box = screen.getByLabelText("Liste");
    const event = fireEvent.paste(box, { clipboardData: { getData: () => lines(MAX_ROWS) } });
    expect(event).toBe(true);
  });
});
