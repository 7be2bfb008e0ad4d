import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { blankMidweek } from "../../data/schema";
import { congregationDoc, loadDocument } from "../../data/store";
import { stubNative } from "../../testing/fakeNative";
import { PrintScreen } from "./PrintScreen";

const calls: string[] = [];

beforeAll(async () => {
  stubNative(new Y.Doc(), {
    command: (name) => {
      calls.push(name);
      return undefined;
    },
  });
  await loadDocument();
  // March 2025: five Mondays, the 31st starts a week that ends in April.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 15, 12, 0));
});

afterAll(() => {
  vi.useRealTimers();
});

beforeEach(() => {
  calls.length = 0;
  congregationDoc.transact(() => {
    for (const name of ["people", "programs", "assignments", "settings"]) congregationDoc.getMap(name).clear();
    congregationDoc.getMap("settings").set("name", "Lyon Centre");
    congregationDoc.getMap("people").set("p1", { id: "p1", firstName: "Paul", lastName: "Martin", gender: "M", status: "elder", privileges: [], active: true });
    congregationDoc.getMap("programs").set("2025-03-10", {
      weekOf: "2025-03-10",
      updatedAt: 1,
      midweek: { ...blankMidweek(), bibleReading: "Jesaja 1", songs: [12, 34, 56] },
      weekend: { talkTitle: "Wer ist Gott?", wtTitle: "Bleibt wach" },
    });
    congregationDoc.getMap("programs").set("2025-03-17", { weekOf: "2025-03-17", updatedAt: 1, event: "Assemblée régionale" });
    congregationDoc.getMap("assignments").set("2025-03-10|mw.chairman", { personId: "p1", at: 1, by: "" });
    congregationDoc.getMap("assignments").set("2025-03-10|we.speaker", { name: "Frère invité", at: 1, by: "" });
    congregationDoc.getMap("assignments").set("2025-03-17|du.mic1", { personId: "p1", at: 1, by: "" });
  });
});

afterEach(cleanup);

const sheets = (c: HTMLElement) => Array.from(c.querySelectorAll(".s140-sheet"));

describe("PrintScreen", () => {
  it("prints the month's midweek schedules two weeks to a sheet", () => {
    const { container } = render(<PrintScreen />);
    expect(screen.getByText("Formulaire officiel S-140, deux semaines par page.")).toBeTruthy();
    const all = sheets(container);
    expect(all.map((s) => s.querySelectorAll("[data-s140-week]").length)).toEqual([2, 2, 1]);
    expect(all.map((s) => s.classList.contains("print-break"))).toEqual([true, true, false]);
    const text = all.map((s) => s.textContent).join("\n");
    expect(text).toContain("Programme des réunions Vie et ministère");
    expect(text).toContain("10–16 MARS | JESAJA 1");
    expect(text).toContain("31 MARS – 6 AVRIL");
    const march10 = all[0].querySelectorAll("[data-s140-week]")[1];
    expect(march10.firstElementChild!.textContent).toBe("10–16 MARS | JESAJA 1Président : Paul Martin");
    expect(march10.querySelectorAll("[data-s140-row]").length).toBe(13);
    expect(march10.querySelectorAll("[data-s140-band]").length).toBe(3);
    expect(all[1].textContent).toContain("Assemblée régionale");
    expect(all[0].textContent).toContain("Programme pas encore publié");
  });

  it("uses the print language of the publication code", () => {
    act(() => congregationDoc.getMap("settings").set("language", "X"));
    const { container } = render(<PrintScreen />);
    const first = sheets(container)[0];
    expect(first.textContent).toContain("Programm für die Zusammenkunft Unser Leben und Dienst als Christ");
    expect(first.textContent).toContain("10.–16. MÄRZ | JESAJA 1");
    expect(first.textContent).toContain("Vorsitzender:");
    expect(first.querySelector("[data-s140-week]:nth-of-type(2)")?.textContent).toContain("19:06");
    // The page's own controls stay French.
    expect(screen.getByText("Imprimer ou PDF")).toBeTruthy();
  });

  it("redraws on every change of the document", () => {
    const { container } = render(<PrintScreen />);
    expect(sheets(container)[0].textContent).toContain("Paul Martin");
    act(() => congregationDoc.getMap("people").delete("p1"));
    expect(sheets(container)[0].textContent).not.toContain("Paul Martin");
  });

  it("lists the weekend meeting and the duties of the month in French", () => {
    const { container } = render(<PrintScreen />);
    fireEvent.change(screen.getByLabelText("Programme"), { target: { value: "weekend" } });
    expect(screen.getByText("Programme mensuel prêt à afficher ou à envoyer.")).toBeTruthy();
    const list = container.querySelector("[data-monthly-list]")!;
    expect(list.textContent).toContain("Réunion publique — Mars 2025");
    expect(list.textContent).toContain("dim. · 10:00");
    const week = (w: string) => container.querySelector(`[data-monthly-week="${w}"]`)!;
    expect(week("2025-03-10").textContent).toContain("Discours : Wer ist Gott?");
    expect(week("2025-03-10").textContent).toContain("Tour de Garde : Bleibt wach");
    expect(week("2025-03-10").textContent).toContain("OrateurFrère invité");
    expect(week("2025-03-10").querySelectorAll(".border-b").length).toBe(5);
    expect(week("2025-03-17").textContent).toBe("17–23 MARSAssemblée régionale");

    fireEvent.change(screen.getByLabelText("Programme"), { target: { value: "duties" } });
    expect(container.querySelector("[data-monthly-list]")!.textContent).toContain("Services — Mars 2025");
    expect(week("2025-03-17").querySelectorAll(".border-b").length).toBe(6);
    expect(week("2025-03-17").textContent).toContain("Micro 1Paul Martin");
    expect(sheets(container)).toEqual([]);
  });

  it("offers five months from the previous one and changes the month", () => {
    const { container } = render(<PrintScreen />);
    const month = screen.getByLabelText("Mois") as HTMLSelectElement;
    expect(Array.from(month.options).map((o) => o.textContent)).toEqual(["Février 2025", "Mars 2025", "Avril 2025", "Mai 2025", "Juin 2025"]);
    expect(month.value).toBe("0");
    fireEvent.change(month, { target: { value: "1" } });
    // April 2025 begins on a Tuesday: four weeks from the 7th.
    expect(sheets(container).map((s) => s.querySelectorAll("[data-s140-week]").length)).toEqual([2, 2]);
    expect(sheets(container)[0].textContent).toContain("7–13 AVRIL");
  });

  it("the print button asks the native side to print", async () => {
    render(<PrintScreen />);
    await act(async () => fireEvent.click(screen.getByText("Imprimer ou PDF")));
    await waitFor(() => expect(calls).toEqual(["print_page"]), { timeout: 30000 });
    // The PDF takes the page's title: the printout and its month.
    expect(document.title).toMatch(/^Programme de réunion – [a-zéû]+ \d{4}$/);
    fireEvent.change(screen.getByLabelText("Programme"), { target: { value: "duties" } });
    expect(document.title).toMatch(/^Services – [a-zéû]+ \d{4}$/);
  });
});
