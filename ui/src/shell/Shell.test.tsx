import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { actions, loadDocument } from "../data/store";
import { failReply, jsonReply, stubNative } from "../testing/fakeNative";
import { Shell } from "./Shell";

// The people screen fails, to show that one screen's failure leaves the shell usable.
vi.mock("../screens/people/PeopleScreen", () => ({
  PeopleScreen: () => {
    throw new Error("boom");
  },
}));

// The home screen stands in for the later one that sends a week to the board.
vi.mock("../screens/today/TodayScreen", () => ({
  TodayScreen: ({ go }: { go: (id: string, week?: string) => void }) => (
    <button type="button" onClick={() => go("planning", "2025-03-03")}>
      Vers la semaine
    </button>
  ),
}));

const native = new Y.Doc();
native.getMap("settings").set("name", "Les Tilleuls");
let failPushes = false;
const events: Record<string, unknown> = {};

beforeAll(async () => {
  stubNative(native, {
    push: () => (failPushes ? failReply("Écriture impossible") : undefined),
    command: (name) => (name in events ? jsonReply(events[name]) : failReply("Command " + name + " not found")),
  });
  await loadDocument();
});

afterEach(() => {
  cleanup();
  vi.spyOn(console, "error").mockRestore();
});

// A screen other than the home screen is read when first opened: under a
// loaded test run, compiling its module can take a while.
const opened = { timeout: 30000 };

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

// A change made on another computer, as it reaches the page.
function fromElsewhere(change: (doc: Y.Doc) => void) {
  const before = Y.encodeStateVector(native);
  change(native);
  act(() => window.__QUORVEL__!.emit("doc:update", btoa(String.fromCharCode(...Y.encodeStateAsUpdate(native, before)))));
}

// Each start notice in turn, as [title, text], each closed by « Compris ».
function noticesSaid(): [string | null, string | null][] {
  const said: [string | null, string | null][] = [];
  while (screen.queryByRole("dialog")) {
    said.push([screen.getByRole("heading").textContent, screen.getByTestId("start-notice").textContent]);
    fireEvent.click(screen.getByRole("button", { name: "Compris" }));
  }
  return said;
}

describe("shell", () => {
  it("opens on the home screen with the congregation's name and the idle status lines", async () => {
    render(<Shell />);
    await settle();
    expect(screen.getByRole("button", { name: "Aujourd’hui" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByText("Les Tilleuls")).toBeTruthy();
    expect(screen.getByTestId("status-auto").textContent).toBe("Automatisations en pause");
    expect(screen.getByTestId("status-sync").textContent).toBe("Partage désactivé");
    for (const label of ["Planning", "Personnes", "Publications", "Partage", "Imprimer", "Réglages"]) {
      expect(screen.getByRole("button", { name: label })).toBeTruthy();
    }
  });

  it("shows the states answered and replaces them with every event", async () => {
    const device = (id: string) => ({ deviceId: id, deviceName: id, userName: "", writtenAt: 1, mine: id === "a" });
    events.sync_status = { configured: true, devices: [device("a"), device("b")], lastPull: null, pending: false, error: null };
    events.auto_state = { running: false, lastRun: null, config: { enabled: true } };
    render(<Shell />);
    await settle();
    expect(screen.getByTestId("status-sync").textContent).toBe("2 appareils · jamais");
    expect(screen.getByTestId("status-auto").textContent).toBe("Automatique · jamais");
    act(() => window.__QUORVEL__!.emit("sync:status", { configured: true, devices: [device("a")], error: "x", pending: true }));
    expect(screen.getByTestId("status-sync").textContent).toBe("Partage : problème");
    fireEvent.click(screen.getByTestId("status-sync"));
    expect(await screen.findByRole("heading", { name: "Partage" }, opened)).toBeTruthy();
    delete events.sync_status;
    delete events.auto_state;
  });

  it("a failing screen shows its message and the other screens still work", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Shell />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Personnes" }));
    expect((await screen.findByRole("alert", {}, opened)).textContent).toBe("Cet écran a rencontré une erreur : boom");
    fireEvent.click(screen.getByRole("button", { name: "Imprimer" }));
    expect(await screen.findByRole("heading", { name: "Imprimer" }, opened)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("keeps the week given to the planning screen for later visits", async () => {
    render(<Shell />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Vers la semaine" }));
    const subtitle = "Semaine du 3–9 mars 2025 · ← → pour naviguer";
    expect(await screen.findByText(subtitle, {}, opened)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Imprimer" }));
    await screen.findByRole("heading", { name: "Imprimer" }, opened);
    expect(screen.queryByText(subtitle)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Planning" }));
    expect(await screen.findByText(subtitle, {}, opened)).toBeTruthy();
  });

  it("says while changes are not being saved, until a send succeeds", async () => {
    render(<Shell />);
    await settle();
    expect(screen.queryByTestId("status-save")).toBeNull();
    failPushes = true;
    act(() => actions.setSetting("name", "Nord"));
    await settle();
    expect(screen.getByTestId("status-save").textContent).toBe("Modifications non enregistrées");
    // The native side's reason goes with it.
    expect(screen.getByTestId("status-save-reason").textContent).toContain("Écriture impossible");
    expect(screen.getByText("Nord")).toBeTruthy();
    failPushes = false;
    act(() => actions.setSetting("midweekDay", 4));
    await settle();
    expect(screen.queryByTestId("status-save")).toBeNull();
    expect(screen.queryByTestId("status-save-reason")).toBeNull();
    expect(native.getMap("settings").toJSON()).toEqual({ name: "Nord", midweekDay: 4 });
  });

  it("tells each merge notice once, held at start or sent later, until closed", async () => {
    fromElsewhere((d) => d.getMap("people").set("jean", { id: "jean", firstName: "Jean", lastName: "Dupont", gender: "M", active: true, updatedAt: 1 }));
    const phone = { map: "people", key: "jean", field: "phone", kept: "06 12 34 56 78", at: 10 };
    const notes = { map: "people", key: "jean", field: "notes", kept: "Vient en bus", at: 11 };
    const title = { map: "programs", key: "2027-04-05", field: "weekend.talkTitle", kept: "Qui est Dieu ?", at: 12 };
    events.doc_merges = [phone, notes];
    try {
      render(<Shell />);
      await settle();
      const texts = () => screen.queryAllByTestId("merge-notice").map((n) => n.textContent);
      expect(texts()).toEqual([
        "Jean Dupont : le mobile a aussi été modifié sur un autre ordinateur ; la valeur gardée est « 06 12 34 56 78 ».",
        "Jean Dupont : les notes ont aussi été modifiées sur un autre ordinateur ; la valeur gardée est « Vient en bus ».",
      ]);
      // One already told comes again beside a new one: only the new one is added.
      act(() => window.__QUORVEL__!.emit("doc:merge", [notes, title]));
      expect(texts()).toHaveLength(3);
      expect(texts()[2]).toBe(
        "Semaine du 5 avril 2027 : le titre du discours public a aussi été modifié sur un autre ordinateur ; la valeur gardée est « Qui est Dieu ? ».",
      );
      const first = screen.getAllByTestId("merge-notice")[0];
      fireEvent.click(first.querySelector('button[aria-label="Fermer"]')!);
      expect(texts()).toHaveLength(2);
      // Closed is closed: the same notice sent again stays away.
      act(() => window.__QUORVEL__!.emit("doc:merge", [phone]));
      expect(texts()).toHaveLength(2);
      // A name changed since the notice came is the one shown.
      fromElsewhere((d) => d.getMap("people").set("jean", { id: "jean", firstName: "Jean", lastName: "Durand", gender: "M", active: true, updatedAt: 2 }));
      expect(texts()[0]).toMatch(/^Jean Durand : les notes/);
    } finally {
      delete events.doc_merges;
      fromElsewhere((d) => d.getMap("people").delete("jean"));
    }
  });

  it("a native side without held merge notices shows none, and later ones still come", async () => {
    render(<Shell />);
    await settle();
    expect(screen.queryByTestId("merge-notices")).toBeNull();
    act(() => window.__QUORVEL__!.emit("doc:merge", [{ map: "programs", key: "2027-04-05", field: "event", kept: "Assemblée", at: 20 }]));
    expect(screen.getByTestId("merge-notice").textContent).toBe(
      "Semaine du 5 avril 2027 : le nom de la semaine spéciale a aussi été modifié sur un autre ordinateur ; la valeur gardée est « Assemblée ».",
    );
  });

  it("tells the start's notice once, until it is closed", async () => {
    const info = { version: "1", deviceId: "d", deviceName: "", userName: "", platform: "linux" };
    events.app_info = { ...info, notice: "Les réglages de cet ordinateur (device.json) étaient illisibles" };
    try {
      render(<Shell />);
      await settle();
      expect(screen.getByRole("dialog", { name: "Réglages de cet ordinateur remis à zéro" })).toBeTruthy();
      expect(screen.getByTestId("start-notice").textContent).toBe("Les réglages de cet ordinateur (device.json) étaient illisibles");
      fireEvent.click(screen.getByRole("button", { name: "Compris" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      cleanup();
      // What the last end left is told after it, each in turn.
      events.app_info = { ...info, notice: "Réglages illisibles", endNotices: ["Modifications reprises.", "Import interrompu."] };
      render(<Shell />);
      await settle();
      const said = noticesSaid();
      expect(said).toEqual([
        ["Réglages de cet ordinateur remis à zéro", "Réglages illisibles"],
        ["Fermeture précédente de TVL", "Modifications reprises."],
        ["Fermeture précédente de TVL", "Import interrompu."],
      ]);
      cleanup();
      // Without a notice, nothing is shown.
      events.app_info = info;
      render(<Shell />);
      await settle();
      expect(screen.queryByRole("dialog")).toBeNull();
    } finally {
      delete events.app_info;
    }
  });

  it("a page loaded again after the display's process ended says so first, with what was being typed, then the start's notices", async () => {
    const info = { version: "1", deviceId: "d", deviceName: "", userName: "", platform: "linux" };
    events.app_info = { ...info, endNotices: ["Modifications reprises."] };
    // What the page before held typed, as the native side kept it.
    events.typing_held = ["une absence pour Anne Roy"];
    const before = window.location.href;
    window.history.replaceState(null, "", "/index.html?restarted=1");
    try {
      render(<Shell />);
      await settle();
      const said = noticesSaid();
      expect(said).toEqual([
        [
          "Affichage redémarré",
          "L’affichage a redémarré après un incident ; les données enregistrées sont intactes. Ce qui était en cours de saisie a été perdu : une absence pour Anne Roy.",
        ],
        ["Fermeture précédente de TVL", "Modifications reprises."],
      ]);
    } finally {
      window.history.replaceState(null, "", before);
      delete events.app_info;
      delete events.typing_held;
    }
  });
});
