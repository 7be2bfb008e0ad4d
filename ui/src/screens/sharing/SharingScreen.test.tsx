import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { SyncStatus } from "../../bridge/types";
import { loadDocument } from "../../data/store";
import { failReply, jsonReply, stubNative } from "../../testing/fakeNative";
import { passphraseProblem } from "./passphrase";
import { SharingScreen } from "./SharingScreen";

const native = new Y.Doc();
const calls: { name: string; args: unknown }[] = [];
const answers: Record<string, () => Response | Promise<Response>> = {};

beforeAll(async () => {
  stubNative(native, {
    command: (name, args) => {
      calls.push({ name, args });
      return answers[name]?.();
    },
  });
  await loadDocument();
});

beforeEach(() => {
  calls.length = 0;
  for (const key of Object.keys(answers)) delete answers[key];
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const NOW = Date.now();

function status(extra: Partial<SyncStatus> = {}): SyncStatus {
  return {
    configured: false, folder: null, name: null, devices: [], lastPush: null, lastPull: null,
    pending: false, error: null, keyProtected: null, runningSince: null, ...extra,
  };
}

const member = (extra: Partial<SyncStatus> = {}) =>
  status({ configured: true, folder: "/home/a/Dropbox/TVL – Nord", name: "Nord", keyProtected: true, lastPush: NOW - 90_000, lastPull: NOW - 10_000, ...extra });

function button(name: string): HTMLButtonElement {
  return screen.getByRole("button", { name }) as HTMLButtonElement;
}

function type(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(new RegExp(`^${label}`)), { target: { value } });
}

describe("passphraseProblem", () => {
  it.each([
    ["Abcdefghij1", "Au moins 12 caractères"],
    ["abcdefghijKL", "Minuscules, majuscules et chiffres"],
    ["éééééééééé1A", "Minuscules, majuscules et chiffres"],
    ["Abcdefghijk1", undefined],
    ["😀😀😀😀😀Ab1", undefined], // 13 UTF-16 units
  ])("%s", (text, problem) => expect(passphraseProblem(text)).toBe(problem));
});

describe("SharingScreen", () => {
  it("draws its header alone before the first status", () => {
    render(<SharingScreen status={undefined} />);
    expect(screen.getByRole("heading", { name: "Partage" })).toBeTruthy();
    expect(screen.queryByText("Synchroniser")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("offers to create or join without a space, and no sync button", () => {
    render(<SharingScreen status={status({ error: "Clé illisible : trousseau indisponible", name: "Nord" })} />);
    expect(screen.getByText("Partagez le planning avec les frères concernés")).toBeTruthy();
    expect(screen.getByText("Chiffré de bout en bout")).toBeTruthy();
    expect(screen.queryByText("Synchroniser")).toBeNull();
    expect(screen.queryByText(/Clé illisible/)).toBeNull();
  });

  it("gates the create button by the interface's rule and sends name and passphrase", async () => {
    answers.sync_create = () => jsonReply(null);
    render(<SharingScreen status={status()} />);
    fireEvent.click(button("Créer un espace partagé"));
    expect((screen.getByLabelText("Nom de l’espace") as HTMLInputElement).value).toBe("Mon assemblée");
    const submit = () => button("Choisir le dossier…");
    expect(submit().disabled).toBe(true);
    type("Phrase de passe", "Abcdefghij1");
    expect(screen.getByText("Au moins 12 caractères")).toBeTruthy();
    type("Phrase de passe", "abcdefghijKL");
    expect(screen.getByText("Minuscules, majuscules et chiffres")).toBeTruthy();
    type("Phrase de passe", "Ab-cd-ef-12-gh");
    type("Confirmer", "Ab-cd-ef-12-gX");
    expect(submit().disabled).toBe(true);
    expect(screen.queryByText(/Minuscules|Au moins/)).toBeNull();
    type("Confirmer", "Ab-cd-ef-12-gh");
    type("Nom de l’espace", "Sud");
    expect(submit().disabled).toBe(false);
    // Enter in the passphrase field does nothing; in the confirmation it submits.
    fireEvent.keyDown(screen.getByLabelText(/^Phrase de passe/), { key: "Enter" });
    expect(calls).toEqual([]);
    fireEvent.keyDown(screen.getByLabelText("Confirmer"), { key: "Enter" });
    await settle();
    expect(calls).toEqual([{ name: "sync_create", args: { req: { name: "Sud", passphrase: "Ab-cd-ef-12-gh" } } }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a refusal without the transport's prefix and keeps the fields", async () => {
    render(<SharingScreen status={status()} />);
    fireEvent.click(button("Rejoindre un espace"));
    expect(screen.queryByLabelText("Confirmer")).toBeNull();
    type("Phrase de passe", "x");
    expect(button("Choisir le dossier…").disabled).toBe(false);
    for (const [sent, shown] of [
      ["Error invoking remote method 'sync_join': Error: Phrase de passe incorrecte.", "Phrase de passe incorrecte."],
      ["Phrase de passe incorrecte.", "Phrase de passe incorrecte."],
      ["Error invoking remote method 'x': Dossier", "Dossier"],
    ]) {
      answers.sync_join = () => failReply(sent);
      fireEvent.click(button("Choisir le dossier…"));
      await settle();
      expect(screen.getByRole("alert").textContent).toBe(shown);
    }
    expect(calls.at(-1)).toEqual({ name: "sync_join", args: { passphrase: "x" } });
    expect((screen.getByLabelText(/^Phrase de passe/) as HTMLInputElement).value).toBe("x");
  });

  it("shows the space, its devices and the actions", async () => {
    const view = render(
      <SharingScreen
        status={member({
          pending: true,
          devices: [
            { deviceId: "b", deviceName: "Salle", userName: "", writtenAt: NOW - 3 * 3600_000, mine: false },
            { deviceId: "a", deviceName: "Bureau", userName: "Anne", writtenAt: NOW, mine: true },
            { deviceId: "c", deviceName: "?", userName: "", writtenAt: NOW, mine: false, error: "Illisible (autre phrase de passe ?)" },
          ],
        })}
      />,
    );
    expect(screen.getByText("Espace « Nord »")).toBeTruthy();
    expect(screen.getByTestId("sync-times").textContent).toBe("Envoyé il y a 2 min · reçu à l’instant · modifications en attente");
    const rows = screen.getAllByTestId("device-row").map((r) => r.textContent);
    expect(rows).toEqual(["SalleSalle · modifié il y a 3 h", "Annecet appareilBureau · modifié à l’instant", "?Illisible (autre phrase de passe ?)"]);
    expect(screen.getByText(/Partagez le dossier « TVL – Nord » avec lui/)).toBeTruthy();
    expect(screen.queryByText(/Trousseau du système indisponible/)).toBeNull();
    view.rerender(<SharingScreen status={member({ keyProtected: false, error: "Écriture impossible : Permission denied", folder: "/x/" })} />);
    expect(screen.getByText(/Trousseau du système indisponible/)).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Écriture impossible : Permission denied");
    expect(screen.getByText(/Partagez le dossier « » avec lui/)).toBeTruthy();

    for (const [label, command] of [
      ["Synchroniser", "sync_now"],
      ["Ouvrir", "sync_open_folder"],
      ["Exporter", "sync_export"],
      ["Importer", "sync_import"],
    ]) {
      answers[command] = () => failReply("ignored");
      fireEvent.click(button(label));
    }
    await settle();
    expect(calls.map((c) => c.name)).toEqual(["sync_now", "sync_open_folder", "sync_export", "sync_import"]);

    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    fireEvent.click(button("Quitter l’espace"));
    expect(ask).toHaveBeenCalledWith("Quitter l’espace ? Vos données restent sur cet appareil.");
    await settle();
    expect(calls.length).toBe(4);
    ask.mockReturnValue(true);
    fireEvent.click(button("Quitter l’espace"));
    await settle();
    expect(calls.at(-1)?.name).toBe("sync_leave");
    expect(screen.queryByTestId("leave-error")).toBeNull();

    // Not recorded: said, and the space still shown.
    answers.sync_leave = () => failReply("Enregistrement impossible : Un dossier se trouve à la place du fichier (Est un dossier)");
    fireEvent.click(button("Quitter l’espace"));
    await settle();
    expect(screen.getByTestId("leave-error").textContent).toBe("Enregistrement impossible : Un dossier se trouve à la place du fichier (Est un dossier)");
    expect(screen.getByText("Espace « Nord »")).toBeTruthy();
    delete answers.sync_leave;
    fireEvent.click(button("Quitter l’espace"));
    await settle();
    expect(screen.queryByTestId("leave-error")).toBeNull();
  });

  it("disables the sync button during a run and shows a run that stalls, minutes as they grow", async () => {
    vi.useFakeTimers({ now: NOW, toFake: ["Date", "setInterval", "clearInterval"] });
    try {
      const view = render(<SharingScreen status={member({ lastPush: NOW - 5_000, lastPull: NOW - 5_000 })} />);
      expect(button("Synchroniser").disabled).toBe(false);
      view.rerender(<SharingScreen status={member({ lastPush: NOW - 5_000, lastPull: NOW - 5_000, runningSince: NOW })} />);
      expect(button("Synchroniser").disabled).toBe(true);
      // The times are those of a run that ended: never "à l’instant" for this one.
      expect(screen.getByTestId("sync-times").textContent).toBe("Synchronisation…");
      // No new status comes while the folder hangs: the screen moves on alone.
      act(() => void vi.advanceTimersByTime(35_000));
      expect(screen.getByTestId("sync-times").textContent).toBe("Le dossier partagé ne répond pas depuis 1 min");
      act(() => void vi.advanceTimersByTime(150_000));
      expect(screen.getByTestId("sync-times").textContent).toBe("Le dossier partagé ne répond pas depuis 3 min");
      expect(button("Synchroniser").disabled).toBe(true);
      fireEvent.click(button("Synchroniser"));
      expect(calls.map((c) => c.name)).not.toContain("sync_now");
      // The run ends.
      view.rerender(<SharingScreen status={member({ lastPush: Date.now(), lastPull: Date.now(), runningSince: null })} />);
      expect(button("Synchroniser").disabled).toBe(false);
      expect(screen.getByTestId("sync-times").textContent).toBe("Envoyé à l’instant · reçu à l’instant");
    } finally {
      vi.useRealTimers();
    }
  });

  it("says each copy's row as it stands: unreadable copies, dates ahead of this clock", () => {
    const row = (deviceId: string, writtenAt: number, error?: string) => ({ deviceId, deviceName: error ? "?" : "Poste", userName: "", writtenAt, mine: false, error });
    render(
      <SharingScreen
        status={member({
          devices: [
            row("vide", NOW, "Illisible : fichier vide"),
            row("cle", NOW, "Illisible (autre phrase de passe ?)"),
            row("soon", NOW + 10_000),
            row("later", Date.UTC(2031, 2, 3, 10)),
            row("far", 1e300),
            row("none", NaN),
          ],
        })}
      />,
    );
    expect(screen.getAllByTestId("device-row").map((r) => r.textContent)).toEqual([
      "?Illisible : fichier vide",
      "?Illisible (autre phrase de passe ?)",
      "PostePoste · modifié à l’instant",
      "PostePoste · modifié le 3 mars 2031",
      "PostePoste · modifié à une date inconnue",
      "PostePoste · modifié à une date inconnue",
    ]);
  });

  it("says once, with the way out, that another computer uses this one's identity", () => {
    const view = render(<SharingScreen status={member()} />);
    expect(screen.queryByTestId("shared-identity")).toBeNull();
    view.rerender(<SharingScreen status={member({ sharedIdentity: true })} />);
    const notice = screen.getByTestId("shared-identity").textContent ?? "";
    expect(notice).toMatch(/^Un autre ordinateur utilise l’identité de celui-ci/);
    expect(notice).toMatch(/quittez l’espace sur l’un des deux, puis rejoignez-le/);
    expect(screen.getAllByTestId("shared-identity")).toHaveLength(1);
    // The other computer took a new id: the notice goes with the status.
    view.rerender(<SharingScreen status={member({ sharedIdentity: false })} />);
    expect(screen.queryByTestId("shared-identity")).toBeNull();
  });

  it("changes the passphrase with the bare text and a note", async () => {
    render(<SharingScreen status={member()} />);
    fireEvent.click(button("Changer la phrase de passe"));
    expect(screen.getByText(/Les autres appareils devront rejoindre/)).toBeTruthy();
    type("Phrase de passe", "Nouvelle-Phrase-2025");
    type("Confirmer", "Nouvelle-Phrase-2025");
    fireEvent.click(button("Changer"));
    await settle();
    expect(calls).toEqual([{ name: "sync_rotate", args: { passphrase: "Nouvelle-Phrase-2025" } }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
