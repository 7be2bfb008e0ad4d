import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { AutoState, ImportItem } from "../../bridge/types";
import { congregationDoc, loadDocument } from "../../data/store";
import { canShowFile, fetchesItself, itemDetail, sourceUnconfigured, sourceUnconfiguredText, toggleFormat } from "../../domain/publications";
import { failReply, jsonReply, stubNative } from "../../testing/fakeNative";
import { PublicationsScreen } from "./PublicationsScreen";

const native = new Y.Doc();
const calls: { name: string; args: unknown }[] = [];
const answers: Record<string, Response | (() => Response)> = {};

beforeAll(async () => {
  stubNative(native, {
    command: (name, args) => {
      calls.push({ name, args });
      const a = answers[name];
      return typeof a === "function" ? a() : a;
    },
  });
  await loadDocument();
});

beforeEach(() => {
  calls.length = 0;
  for (const k of Object.keys(answers)) delete answers[k];
});
afterEach(cleanup);

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

function state(over: Partial<AutoState> = {}, config: Record<string, unknown> = {}): AutoState {
  return {
    running: false,
    lastRun: null,
    nextRun: null,
    items: [],
    log: [],
    config: { enabled: true, formats: ["EPUB"], libraryDir: "/lib", monthsAhead: 2, autoImport: true, intervalHours: 6, ...config },
    language: "F",
    sourceConfigured: true,
    ...over,
  };
}

const item = (over: Partial<ImportItem> & Record<string, unknown>): ImportItem => ({
  pub: "mwb",
  issue: "202701",
  format: "EPUB",
  status: "ok",
  covers: "Semaine · janv. 2027 – févr. 2027",
  ...over,
});

describe("PublicationsScreen", () => {
  it("draws its header alone without a state", () => {
    render(<PublicationsScreen state={undefined} />);
    expect(screen.getByRole("heading", { name: "Publications et automatisations" })).toBeTruthy();
    expect(screen.queryByText("Vérifier maintenant")).toBeNull();
    expect(screen.queryByTestId("check-times")).toBeNull();
  });

  it("invites a first check and hides the next one while disabled", () => {
    render(<PublicationsScreen state={state({ nextRun: Date.now() + 3_600_000 }, { enabled: false })} />);
    expect(screen.getByTestId("check-times").textContent).toBe("Dernière vérification : jamais");
    expect(screen.getByTestId("items-empty").textContent).toBe(
      "Cliquez sur « Vérifier maintenant » pour lancer la première vérification.",
    );
    expect(screen.getByText(/TVL récupère chaque mois les bons fichiers sur publications\.example/)).toBeTruthy();
    expect(screen.getByText("Vérifie publications.example toutes les 6 h et à chaque ouverture.")).toBeTruthy();
  });

  it("shows the next check while enabled, and a running check disables the button", () => {
    render(<PublicationsScreen state={state({ running: true, nextRun: Date.now() + 2 * 3_600_000 })} />);
    expect(screen.getByTestId("check-times").textContent).toBe("Dernière vérification : jamais · prochaine dans 2 h");
    expect(screen.getByTestId("items-empty").textContent).toBe("Vérification en cours…");
    expect((screen.getByText("Vérifier maintenant") as HTMLButtonElement).disabled).toBe(true);
  });

  it("rows: detail line, icon and the show-file button only for files in place", () => {
    const items = [
      item({ status: "downloaded", file: "/lib/2027-01/a.epub", imported: 3 }),
      item({ pub: "w", issue: "202611", status: "waiting", message: "Pas encore publié sur publications.example", file: "/x" }),
      item({ format: "PDF", status: "error", message: "boom", file: "/lib/x.pdf", imported: 0 }),
      item({ format: "JWPUB", status: "checking" }),
    ];
    render(<PublicationsScreen state={state({ items })} />);
    const rows = document.querySelectorAll("[data-item]");
    expect(rows).toHaveLength(4);
    expect(rows[0].querySelector("[data-testid=item-detail]")!.textContent).toBe(
      "Semaine · janv. 2027 – févr. 2027 · 3 semaines importées",
    );
    expect(rows[1].textContent).toContain("La Tour de Garde (étude)");
    expect(rows[2].querySelector("[data-testid=item-detail]")!.textContent).toBe("Semaine · janv. 2027 – févr. 2027 · boom");
    expect([...rows].map((r) => r.querySelector("svg")!.getAttribute("data-status"))).toEqual(["ok", "waiting", "error", "checking"]);
    const show = screen.getAllByLabelText("Afficher le fichier");
    expect(show).toHaveLength(1);
    fireEvent.click(show[0]);
    expect(calls).toEqual([{ name: "show_item", args: { path: "/lib/2027-01/a.epub" } }]);
  });

  it("lists the 80 newest log entries, errors in the danger colour", () => {
    const log = Array.from({ length: 300 }, (_, i) => ({ at: 1_797_336_000_000 - i * 60_000, level: i === 0 ? "error" : "info", text: `ligne ${i}` }));
    render(<PublicationsScreen state={state({ log })} />);
    const lines = document.querySelectorAll("[data-level]");
    expect(lines).toHaveLength(80);
    expect(lines[0].textContent).toContain("ligne 0");
    expect(lines[79].textContent).toContain("ligne 79");
    expect(lines[0].querySelector(".text-danger")).toBeTruthy();
    cleanup();
    render(<PublicationsScreen state={state()} />);
    expect(screen.getByText("Rien pour l’instant.")).toBeTruthy();
  });

  it("sends each setting as its patch and the language to the document", async () => {
    render(<PublicationsScreen state={state({}, { formats: ["EPUB", "JWPUB"] })} />);
    fireEvent.click(screen.getByLabelText("Automatisation"));
    fireEvent.click(screen.getByLabelText("Import automatique"));
    fireEvent.change(screen.getByTestId("months-ahead"), { target: { value: "4" } });
    fireEvent.click(document.querySelector("[data-format=PDF]")!);
    fireEvent.click(document.querySelector("[data-format=JWPUB]")!);
    fireEvent.click(document.querySelector("[data-format=EPUB]")!);
    await settle();
    expect(calls).toEqual([
      { name: "auto_configure", args: { patch: { enabled: false } } },
      { name: "auto_configure", args: { patch: { autoImport: false } } },
      { name: "auto_configure", args: { patch: { monthsAhead: 4 } } },
      { name: "auto_configure", args: { patch: { formats: ["EPUB", "JWPUB", "PDF"] } } },
      { name: "auto_configure", args: { patch: { formats: ["EPUB"] } } },
    ]);
    fireEvent.change(screen.getByTestId("publication-language"), { target: { value: "S" } });
    expect(congregationDoc.getMap("settings").get("language")).toBe("S");
  });

  it("shows a command's failure text and applies the state of a chosen folder", async () => {
    const applied: AutoState[] = [];
    answers.auto_import_file = () => failReply("Nom attendu : mwb_F_202701.epub ou w_F_202610.epub");
    answers.auto_choose_library = () => jsonReply(state({}, { libraryDir: "/chosen" }));
    render(<PublicationsScreen state={state()} onState={(s) => applied.push(s)} />);
    fireEvent.click(screen.getByText("Importer un EPUB"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Nom attendu : mwb_F_202701.epub ou w_F_202610.epub");
    fireEvent.click(screen.getByTestId("library-dir"));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(applied.map((s) => s.config.libraryDir)).toEqual(["/chosen"]);
  });
});

describe("what the program really does", () => {
  it("shows the months a check covers for a stored value outside the choices, and the interval the loop uses", () => {
    // A check covers at most 24 months after the current one, whatever is stored.
    for (const [months, shown, hours, line] of [
      [0, 0, 0, "toutes les 1 h"],
      [24, 24, 4294967295, "toutes les 876000 h"],
      [25, 24, 6, "toutes les 6 h"],
      [99, 24, 6, "toutes les 6 h"],
      [2, 2, 6, "toutes les 6 h"],
    ] as const) {
      render(<PublicationsScreen state={state({}, { monthsAhead: months, intervalHours: hours })} />);
      const select = screen.getByTestId("months-ahead") as HTMLSelectElement;
      expect(select.value).toBe(String(months));
      expect(select.selectedOptions[0].textContent).toBe(`Mois en cours + ${shown}`);
      expect(document.querySelector("[data-card=settings]")!.textContent).toContain(line);
      cleanup();
    }
  });

  it("says per file what a manual import did, until the next command", async () => {
    answers.auto_import_file = () =>
      jsonReply([
        { file: "mwb_F_202701.epub", weeks: 12 },
        { file: "w_F_202610.epub", weeks: 0 },
        { file: "cahier.epub", error: "Nom attendu : mwb_F_202701.epub ou w_F_202610.epub" },
      ]);
    render(<PublicationsScreen state={state()} />);
    fireEvent.click(screen.getByText("Importer un EPUB"));
    await settle();
    const lines = [...screen.getByTestId("import-results").querySelectorAll("li")];
    expect(lines.map((l) => l.textContent)).toEqual([
      "12 semaines importées depuis mwb_F_202701.epub",
      "0 semaine : déjà à jour (w_F_202610.epub)",
      "cahier.epub refusé : Nom attendu : mwb_F_202701.epub ou w_F_202610.epub",
    ]);
    expect(lines.map((l) => l.dataset.failed)).toEqual(["false", "false", "true"]);
    fireEvent.click(screen.getByText("Vérifier maintenant"));
    await settle();
    expect(screen.queryByTestId("import-results")).toBeNull();
  });
});

describe("a build without the publications' address", () => {
  const notice = sourceUnconfiguredText;
  // What such a build must not say: a check time, an interval, the placeholder site, a file to edit.
  const promises = /prochaine|toutes les|Vérifie |Dernière vérification|publications\.example|publisher\.json|récupère/i;

  it("says what it does once, neutrally, and promises no check, before and after a click", async () => {
    answers.auto_run = () => jsonReply(null);
    const nextRun = Date.now() + 6 * 3600_000;
    render(<PublicationsScreen state={state({ sourceConfigured: false, nextRun }, { enabled: true, intervalHours: 6 })} />);
    const said = () => [...document.querySelectorAll("body *")].filter((el) => el.childElementCount === 0 && el.textContent?.includes("sans l’adresse des publications"));
    expect(screen.getByText("Vérifier maintenant").closest("button")?.disabled).toBe(true);
    for (const click of [false, true]) {
      if (click) {
        fireEvent.click(screen.getByText("Importer un EPUB"));
        await settle();
        expect(calls.map((c) => c.name)).toEqual(["auto_import_file"]);
      }
      expect(said().map((el) => el.textContent)).toEqual([notice]);
      expect(screen.getByTestId("items-empty").textContent).toBe(notice);
      expect(screen.getByTestId("items-empty").className).not.toMatch(/danger/);
      expect(screen.queryByTestId("check-times")).toBeNull();
      expect(document.body.textContent).not.toMatch(promises);
      expect(document.body.textContent).not.toMatch(/erreur|Cliquez sur/);
      const automation = screen.getByRole("switch", { name: "Automatisation" }) as HTMLButtonElement;
      expect([automation.disabled, automation.getAttribute("aria-checked")]).toEqual([true, "false"]);
    }
  });

  // What only a check uses cannot be set while the native side has not said
  // that it checks: not before its state says so, nor when it says no.
  it.each([
    ["says no", false, true],
    ["does not say", undefined, true],
    ["says yes", true, false],
  ] as const)("the controls of the checks when the native side %s", (_name, sourceConfigured, off) => {
    render(<PublicationsScreen state={state({ sourceConfigured }, { autoImport: true, formats: ["EPUB", "PDF"] })} />);
    const autoImport = screen.getByRole("switch", { name: "Import automatique" }) as HTMLButtonElement;
    expect([autoImport.disabled, autoImport.getAttribute("aria-checked")]).toEqual(off ? [true, "false"] : [false, "true"]);
    expect((screen.getByTestId("months-ahead") as HTMLSelectElement).disabled).toBe(off);
    const formats = [...document.querySelectorAll<HTMLButtonElement>("[data-format]")];
    expect(formats.map((b) => [b.dataset.format, b.disabled])).toEqual([
      ["EPUB", true],
      ["PDF", off],
      ["JWPUB", off],
    ]);
    expect(screen.getByText("Vérifier maintenant").closest("button")?.disabled).toBe(off);
    // The language is the congregation's, and the manual import reads it.
    expect((screen.getByTestId("publication-language") as HTMLSelectElement).disabled).toBe(false);
    if (off) expect(document.body.textContent).not.toMatch(promises);
  });

  it("the notice says the build has no address, no check runs, and the EPUB import works", () => {
    expect(notice).toMatch(/construite sans l’adresse des publications/);
    expect(notice).toMatch(/aucune vérification automatique/);
    expect(notice).toMatch(/« Importer un EPUB » fonctionne/);
  });

  it("a configured source keeps the invitation, the times and the site", () => {
    const nextRun = Date.now() + 2 * 3600_000 + 60_000;
    render(<PublicationsScreen state={state({ sourceConfigured: true, nextRun })} />);
    expect(screen.getByTestId("items-empty").textContent).toBe("Cliquez sur « Vérifier maintenant » pour lancer la première vérification.");
    expect(screen.getByTestId("check-times").textContent).toBe("Dernière vérification : jamais · prochaine dans 2 h");
    expect(screen.getByTestId("check-interval").textContent).toBe("Vérifie publications.example toutes les 6 h et à chaque ouverture.");
    expect(document.body.textContent).toContain("TVL récupère chaque mois les bons fichiers sur publications.example");
    expect(screen.getByText("Vérifier maintenant").closest("button")?.disabled).toBe(false);
    expect(document.body.textContent).not.toContain("publisher.json");
    expect(document.body.textContent).not.toContain("sans l’adresse des publications");
  });
});

describe("publication helpers", () => {
  // Only the native side's yes fetches; only its no says so.
  it.each([
    ["no state yet", undefined, false, false],
    ["a state that does not say", state({ sourceConfigured: undefined }), false, false],
    ["a build without the address", state({ sourceConfigured: false }), false, true],
    ["a build with it", state({ sourceConfigured: true }), true, false],
  ])("whether the program fetches itself: %s", (_name, s, fetches, unconfigured) => {
    expect([fetchesItself(s), sourceUnconfigured(s)]).toEqual([fetches, unconfigured]);
  });

  it("toggleFormat removes or appends", () => {
    expect(toggleFormat(["EPUB"], "PDF")).toEqual(["EPUB", "PDF"]);
    expect(toggleFormat(["EPUB", "PDF"], "PDF")).toEqual(["EPUB"]);
  });
  it("itemDetail and canShowFile", () => {
    expect(itemDetail(item({ imported: 0 }))).toBe("Semaine · janv. 2027 – févr. 2027");
    expect(canShowFile(item({ status: "waiting", file: "/a" }))).toBe(false);
    expect(canShowFile(item({ status: "ok" }))).toBe(false);
    expect(canShowFile(item({ status: "downloaded", file: "/a" }))).toBe(true);
  });
});
