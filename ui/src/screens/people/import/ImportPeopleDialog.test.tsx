import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Person } from "../../../data/schema";
import { congregationDoc } from "../../../data/store";
import { workbook } from "../../../domain/import/testZip";
import { ImportPeopleDialog } from "./ImportPeopleDialog";

afterEach(() => {
  cleanup();
  congregationDoc.transact(() => congregationDoc.getMap("people").clear());
});

const people = () => congregationDoc.getMap("people").toJSON() as Record<string, Person>;
// Reading and planning run one task later, as in the worker: bounds generous for a loaded machine.
const later = { timeout: 30000 };
const count = (kind: string) => document.querySelector(`[data-import-count=${kind}]`)?.textContent ?? null;

function choose(name: string, content: BlobPart) {
  const input = document.querySelector("input[data-import-file]") as HTMLInputElement;
  fireEvent.change(input, { target: { files: [new File([content], name)] } });
}

describe("ImportPeopleDialog", () => {
  it("reads a file, follows a corrected mapping and applies the plan", async () => {
    congregationDoc.getMap("people").set("p1", {
      id: "p1", firstName: "Paul", lastName: "Martin", gender: "M", status: "elder", privileges: [], active: true, updatedAt: 1,
    });
    const onClose = vi.fn();
    render(<ImportPeopleDialog open onClose={onClose} />);
    expect(screen.getByText("Choisir un fichier CSV ou Excel")).toBeTruthy();
    choose("liste.csv", "Prénom;Nom;Portable;Statut\nPaul;Martin;06;Ancien\nLéa;Morel;07;Proclamatrice\nLéa;Morel;08;\n");
    await screen.findByText("Colonnes", {}, later);
    expect(document.querySelector("[data-import-summary]")!.textContent).toBe("· 3 lignes · format TVL");
    expect([count("create"), count("update"), count("same"), count("check")]).toEqual([
      "1 nouvelle", "1 mise à jour", "0 inchangée", "2 à vérifier",
    ]);
    expect(screen.getByText("Importer (1 nouvelle, 1 mise à jour)")).toBeTruthy();

    // The phone column read as mobile becomes the notes.
    fireEvent.change(document.querySelector("[data-import-column='2']")!, { target: { value: "notes" } });
    expect(await screen.findByText(/^· frère · Ancien · notes$/, {}, later)).toBeTruthy();

    // Without a name column nothing can be imported.
    fireEvent.change(document.querySelector("[data-import-column='0']")!, { target: { value: "" } });
    fireEvent.change(document.querySelector("[data-import-column='1']")!, { target: { value: "" } });
    expect(screen.getByText("Indiquez au moins la colonne du nom.")).toBeTruthy();
    expect((screen.getByText(/^Importer \(/) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(document.querySelector("[data-import-column='0']")!, { target: { value: "firstName" } });
    fireEvent.change(document.querySelector("[data-import-column='1']")!, { target: { value: "lastName" } });
    await waitFor(() => expect(document.querySelector("[data-import-preview]")!.getAttribute("aria-busy")).toBe("false"), later);
    act(() => fireEvent.click(screen.getByText("Importer (1 nouvelle, 1 mise à jour)")));
    expect(await screen.findByText("1 personne ajoutée, 1 mise à jour.", {}, later)).toBeTruthy();
    const stored = people();
    expect(Object.keys(stored)).toHaveLength(2);
    expect(stored.p1).toMatchObject({ notes: "06", status: "elder" });
    expect(Object.values(stored).find((p) => p.firstName === "Léa")).toMatchObject({ gender: "M", status: "publisher", notes: "07" });
  });

  it("a file read and mapped but not imported is asked about at the window's close, imported on Enregistrer", async () => {
    const windowClose = async (choice?: string) => {
      let answer: unknown;
      await act(async () => {
        answer = await window.__QUORVEL__!.beforeClose(choice);
      });
      return answer;
    };
    render(<ImportPeopleDialog open onClose={() => {}} />);
    expect(await windowClose()).toBeNull();
    choose("liste.csv", "Prénom;Nom\nLéa;Morel\nJean;Roy\n");
    await screen.findByText("Importer (2 nouvelles, 0 mise à jour)", {}, later);
    expect(await windowClose()).toBe("import");
    expect(await windowClose("discard")).toBeNull();
    expect(people()).toEqual({});
    expect(await windowClose("save")).toBeNull();
    expect(Object.values(people()).map((p) => p.firstName).sort()).toEqual(["Jean", "Léa"]);
    // Imported: nothing is held any more.
    await screen.findByText("2 personnes ajoutées, 0 mise à jour.", {}, later);
    expect(await windowClose()).toBeNull();
  });

  it("a file with nothing left to import asks nothing at the close; one without a name column keeps the window on Enregistrer", async () => {
    const windowClose = async (choice?: string) => {
      let answer: unknown;
      await act(async () => {
        answer = await window.__QUORVEL__!.beforeClose(choice);
      });
      return answer;
    };
    congregationDoc.getMap("people").set("p1", {
      id: "p1", firstName: "Léa", lastName: "Morel", gender: "F", status: "publisher", privileges: [], active: true, updatedAt: 1,
    });
    render(<ImportPeopleDialog open onClose={() => {}} />);
    choose("liste.csv", "Prénom;Nom\nLéa;Morel\n");
    const button = await screen.findByText("Importer (0 nouvelle, 0 mise à jour)", {}, later);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(await windowClose()).toBeNull();
    expect(await windowClose("save")).toBeNull();
    expect(Object.keys(people())).toEqual(["p1"]);

    // Without a name column there is work left, and nothing it can import yet.
    fireEvent.change(document.querySelector("[data-import-column='0']")!, { target: { value: "" } });
    fireEvent.change(document.querySelector("[data-import-column='1']")!, { target: { value: "" } });
    expect(await windowClose()).toBe("import");
    expect(await windowClose("save")).toBe("stay");
    expect(screen.getByText("Indiquez au moins la colonne du nom.")).toBeTruthy();
  });

  it.each([
    ["ancien.xls", "\xd0\xcf\x11\xe0", "Ancien format Excel (.xls) : enregistrez-le en .xlsx ou en CSV, puis recommencez."],
    ["vide.csv", "Prénom;Nom\n", "Ce fichier ne contient pas de liste de personnes."],
    ["cassé.xlsx", "PK\x03\x04 cut", "Fichier Excel illisible (archive incomplète)"],
  ])("%s shows its error in the file step", async (name, content, message) => {
    render(<ImportPeopleDialog open onClose={() => {}} />);
    choose(name, content);
    await waitFor(() => expect(document.querySelector("[data-import-error]")?.textContent).toBe(message), later);
  });

  it("an XLSX file reaches the mapping step; closing drops it", async () => {
    const bytes = await workbook({
      sheet: `<row><c t="inlineStr"><is><t>Vorname</t></is></c><c t="inlineStr"><is><t>Nachname</t></is></c></row><row><c t="inlineStr"><is><t>Hans</t></is></c><c t="inlineStr"><is><t>Weber</t></is></c></row>`,
    });
    const onClose = vi.fn();
    const { rerender } = render(<ImportPeopleDialog open onClose={onClose} />);
    choose("personen.xlsx", bytes as Uint8Array<ArrayBuffer>);
    await screen.findByText("Colonnes", {}, later);
    expect(screen.getByText(/Hans Weber/)).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Fermer"));
    expect(onClose).toHaveBeenCalled();
    rerender(<ImportPeopleDialog open onClose={onClose} />);
    expect(screen.getByText("Choisir un fichier CSV ou Excel")).toBeTruthy();
  });
});
