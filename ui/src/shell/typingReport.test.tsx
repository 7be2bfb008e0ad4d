import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { jsonReply, stubNative } from "../testing/fakeNative";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.resetModules();
  window.history.replaceState(null, "", "/");
});

// The reports the page sent, in order, and what typing_held answers.
function nativeHolder(held: () => Promise<unknown> = async () => []) {
  const reports: string[][] = [];
  const order: string[] = [];
  stubNative(new Y.Doc(), {
    command: async (name, args) => {
      order.push(name);
      if (name === "typing_report") reports.push((args as { forms: string[] }).forms);
      if (name === "typing_held") return jsonReply(await held());
      return undefined;
    },
  });
  return { reports, order };
}

describe("what the page holds typed, named", () => {
  it("each kind of work as the restart's notice names it", async () => {
    const { typingPhrase } = await import("./typingReport");
    const cases: [Parameters<typeof typingPhrase>[0], string][] = [
      [{ who: "" }, "un texte saisi dans un champ"],
      [{ work: "person", who: "" }, "une nouvelle personne"],
      [{ work: "person", who: "Anne Roy" }, "les modifications de la fiche « Anne Roy »"],
      [{ work: "away", who: "Anne Roy" }, "une absence pour Anne Roy"],
      [{ work: "away", who: "" }, "une absence"],
      [{ work: "talk", who: "Luc Roy" }, "un discours à l’extérieur pour Luc Roy"],
      [{ work: "contact", who: "Luc Roy" }, "un contact d’urgence pour Luc Roy"],
      [{ work: "week", who: "" }, "le motif d’une semaine"],
      [{ work: "import", who: "" }, "l’import de personnes préparé"],
      [{ work: "list", who: "" }, "une liste de noms"],
      [{ work: "guest", who: "la semaine du 5 avril 2027" }, "un orateur invité pour la semaine du 5 avril 2027"],
      // A long name is cut by whole characters.
      [{ work: "away", who: "😀".repeat(200) }, `une absence pour ${"😀".repeat(120)}`],
    ];
    for (const [work, phrase] of cases) expect(typingPhrase(work)).toBe(phrase);
  });

  it("the restart's notice says the recorded data are intact and names what was lost", async () => {
    const { restartText } = await import("./typingReport");
    const lead = "L’affichage a redémarré après un incident ; les données enregistrées sont intactes.";
    const cases: [string[] | undefined, string][] = [
      [[], lead],
      [["une absence pour Anne Roy"], `${lead} Ce qui était en cours de saisie a été perdu : une absence pour Anne Roy.`],
      [
        ["une absence pour Anne Roy", "les modifications de la fiche « Luc Roy »", "l’import de personnes préparé"],
        `${lead} Ce qui était en cours de saisie a été perdu : une absence pour Anne Roy, les modifications de la fiche « Luc Roy » et l’import de personnes préparé.`,
      ],
      [undefined, `${lead} Ce qui était en cours de saisie a pu être perdu.`],
    ];
    for (const [lost, text] of cases) expect(restartText(lost)).toBe(text);
  });
});

describe("the report to the native side", () => {
  it("follows what the held edits hold as it changes, each kind once, and ends empty once let go", async () => {
    const { reports } = nativeHolder();
    const { holdEdit } = await import("../kit/heldEdits");
    const { startTypingReport } = await import("./typingReport");
    const stop = startTypingReport(false);
    await vi.waitFor(() => expect(reports).toEqual([[]]), { timeout: 10000 });

    let typed = false;
    const away = holdEdit({ current: () => undefined, asks: () => typed, work: "away", who: () => "Anne Roy" }, "part");
    // Held but nothing typed yet: nothing new to report.
    let field = false;
    const text = holdEdit({ current: () => undefined, holds: () => field });
    const again = holdEdit({ current: () => undefined, holds: () => field });
    typed = true;
    field = true;
    document.dispatchEvent(new Event("input"));
    await vi.waitFor(() => expect(reports.at(-1)).toEqual(["un texte saisi dans un champ", "une absence pour Anne Roy"]), { timeout: 10000 });
    away();
    text();
    again();
    await vi.waitFor(() => expect(reports.at(-1)).toEqual([]), { timeout: 10000 });
    // No report repeats the one before it.
    for (let i = 1; i < reports.length; i++) expect(reports[i]).not.toEqual(reports[i - 1]);
    stop();
  });

  it("after a restart, reads what the page before held, then says it and replaces it", async () => {
    let answer!: (held: unknown) => void;
    const { reports, order } = nativeHolder(() => new Promise((resolve) => (answer = resolve)));
    window.history.replaceState(null, "", "/index.html?restarted=1");
    const { startTypingReport } = await import("./typingReport");
    const { StartNotice } = await import("./StartNotice");
    const stop = startTypingReport(true);
    render(<StartNotice />);
    await vi.waitFor(() => expect(order).toContain("typing_held"), { timeout: 10000 });
    // Nothing replaces the list before it is read.
    expect(reports).toEqual([]);
    await act(async () => answer(["une absence pour Anne Roy", "l’import de personnes préparé"]));
    const notice = await screen.findByTestId("start-notice", {}, { timeout: 10000 });
    expect(notice.textContent).toBe(
      "L’affichage a redémarré après un incident ; les données enregistrées sont intactes. Ce qui était en cours de saisie a été perdu : une absence pour Anne Roy et l’import de personnes préparé.",
    );
    await vi.waitFor(() => expect(reports).toEqual([[]]), { timeout: 10000 });
    expect(order.indexOf("typing_held")).toBeLessThan(order.indexOf("typing_report"));
    stop();
  });
});
