import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { congregationDoc, loadDocument } from "../../data/store";
import { failReply, jsonReply, stubNative } from "../../testing/fakeNative";
import { restoreText } from "./restoreText";
import { SettingsScreen } from "./SettingsScreen";

// The native side: its document, the commands called, and what each answers.
const native = new Y.Doc();
const calls: { name: string; args: unknown }[] = [];
type Answer = { ok: true; value: unknown } | { ok: false; text: string };
const answers: Record<string, Answer> = {};

beforeAll(async () => {
  stubNative(native, {
    command: (name, args) => {
      calls.push({ name, args });
      const answer = answers[name];
      if (!answer) return undefined;
      return answer.ok ? jsonReply(answer.value) : failReply(answer.text);
    },
  });
  await loadDocument();
});

beforeEach(() => {
  calls.length = 0;
  for (const key of Object.keys(answers)) delete answers[key];
  answers.app_info = { ok: true, value: { version: "0.2.0", deviceId: "abc", deviceName: "Bureau", userName: "Paul", platform: "linux" } };
});

afterEach(cleanup);

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

/** A change made on another device, arriving as the native side sends it. */
function fromElsewhere(change: (settings: Y.Map<unknown>) => void) {
  const before = Y.encodeStateVector(native);
  change(native.getMap("settings"));
  const update = Y.encodeStateAsUpdate(native, before);
  act(() => window.__QUORVEL__!.emit("doc:update", btoa(String.fromCharCode(...update))));
}

function storedName(): unknown {
  return congregationDoc.getMap("settings").get("name");
}

/** Counts the writes of this page to the settings from now on. */
function watchWrites(): () => number {
  let writes = 0;
  const listener = (_u: Uint8Array, origin: unknown) => {
    if (origin !== "main") writes++;
  };
  congregationDoc.on("update", listener);
  return () => {
    congregationDoc.off("update", listener);
    return writes;
  };
}

async function openScreen() {
  render(<SettingsScreen />);
  await settle();
  return screen.getByTestId("congregation-name") as HTMLInputElement;
}

describe("congregation name", () => {
  it("shows the default while none is stored, and leaving it stores that name", async () => {
    fromElsewhere((s) => s.delete("name"));
    const field = await openScreen();
    expect(field.value).toBe("Mon assemblée");
    fireEvent.focus(field);
    fireEvent.blur(field);
    expect(storedName()).toBe("Mon assemblée");
  });

  it.each([
    ["a name between blanks is stored without them", "  Les Tilleuls  ", "Les Tilleuls", "Les Tilleuls", 1],
    ["blanks keep the stored name and stay in the field", "   ", "Nord", "   ", 0],
    ["the same name is not written again", "Nord", "Nord", "Nord", 0],
    ["the same name between blanks is not written again", " Nord ", "Nord", "Nord", 0],
  ])("%s", async (_name, typed, stored, shown, writes) => {
    fromElsewhere((s) => s.set("name", "Nord"));
    const field = await openScreen();
    const count = watchWrites();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(count()).toBe(writes);
    expect(storedName()).toBe(stored);
    expect(field.value).toBe(shown);
  });

  it("follows a name changed elsewhere, even one arriving while the field has the focus", async () => {
    fromElsewhere((s) => s.set("name", "Ancien"));
    const field = await openScreen();
    fromElsewhere((s) => s.set("name", "Récent"));
    expect(field.value).toBe("Récent");
    const count = watchWrites();
    fireEvent.focus(field);
    fromElsewhere((s) => s.set("name", "Plus récent"));
    fireEvent.blur(field);
    expect(count()).toBe(0);
    expect(storedName()).toBe("Plus récent");
    expect(field.value).toBe("Plus récent");
  });

  it("keeps what the user types while a change arrives, and a blank left behind gives way to the next change", async () => {
    fromElsewhere((s) => s.set("name", "Ancien"));
    const field = await openScreen();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "Mien" } });
    fromElsewhere((s) => s.set("name", "Autre"));
    expect(field.value).toBe("Mien");
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.blur(field);
    expect(field.value).toBe("  ");
    expect(storedName()).toBe("Autre");
    fromElsewhere((s) => s.set("name", "Dernier"));
    expect(field.value).toBe("Dernier");
  });

  it("the window's close stores a name typed and not left, and writes nothing for a field left untouched", async () => {
    fromElsewhere((s) => s.delete("name"));
    const field = await openScreen();
    const count = watchWrites();
    fireEvent.focus(field);
    await act(() => window.__QUORVEL__!.beforeClose());
    // The default shown is not the user's text.
    expect(count()).toBe(0);
    expect(native.getMap("settings").get("name")).toBeUndefined();

    fireEvent.change(field, { target: { value: "  Les Tilleuls " } });
    await act(() => window.__QUORVEL__!.beforeClose());
    expect(native.getMap("settings").get("name")).toBe("Les Tilleuls");
  });
});

describe("congregation settings", () => {
  it("stores each choice under its key at once", async () => {
    await openScreen();
    fireEvent.change(screen.getByTestId("midweek-day"), { target: { value: "7" } });
    fireEvent.change(screen.getByTestId("weekend-day"), { target: { value: "6" } });
    fireEvent.change(screen.getByTestId("midweek-time"), { target: { value: "18:45" } });
    fireEvent.change(screen.getByTestId("weekend-time"), { target: { value: "09:15" } });
    fireEvent.click(screen.getByRole("switch", { name: /Classe auxiliaire/ }));
    fireEvent.click(screen.getByText("Séparer les familles"));
    const s = congregationDoc.getMap("settings");
    expect([s.get("midweekDay"), s.get("weekendDay"), s.get("midweekTime"), s.get("weekendTime")]).toEqual([7, 6, "18:45", "09:15"]);
    expect([s.get("auxClass"), s.get("familyApart")]).toEqual([true, true]);
    expect(screen.getByRole("switch", { name: /Classe auxiliaire/ }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("switch", { name: /Classe auxiliaire/ }));
    expect(s.get("auxClass")).toBe(false);
  });

  it("a cleared meeting time keeps its last value, or the default", async () => {
    await openScreen();
    const midweek = screen.getByTestId("midweek-time") as HTMLInputElement;
    fireEvent.change(midweek, { target: { value: "18:45" } });
    fireEvent.change(midweek, { target: { value: "" } });
    const s = congregationDoc.getMap("settings");
    expect(s.get("midweekTime")).toBe("18:45");
    expect(midweek.value).toBe("18:45");
    // A time emptied elsewhere shows the default.
    fromElsewhere((m) => m.set("weekendTime", ""));
    expect((screen.getByTestId("weekend-time") as HTMLInputElement).value).toBe("10:00");
  });
});

describe("this device", () => {
  it("shows the names once app_info answers and sends them trimmed when left", async () => {
    await openScreen();
    const user = screen.getByTestId("user-name") as HTMLInputElement;
    const device = screen.getByTestId("device-name") as HTMLInputElement;
    expect([user.value, device.value]).toEqual(["Paul", "Bureau"]);
    expect(screen.getByTestId("version-line").textContent).toBe("TVL · version 0.2.0");
    const cases: [HTMLInputElement, string][] = [
      [user, "  Jean  "],
      [user, "   "],
      [device, "   "],
      [device, " Salon "],
    ];
    for (const [field, text] of cases) {
      fireEvent.change(field, { target: { value: text } });
      fireEvent.blur(field);
    }
    await settle();
    expect(calls.filter((c) => c.name === "set_identity").map((c) => c.args)).toEqual([
      { identity: { userName: "Jean" } },
      { identity: { userName: "" } },
      { identity: { deviceName: "Salon" } },
    ]);
  });

  it("a name that cannot be written shows why until one is written", async () => {
    await openScreen();
    const user = screen.getByTestId("user-name") as HTMLInputElement;
    answers.set_identity = { ok: false, text: "Enregistrement impossible : Disque plein" };
    fireEvent.change(user, { target: { value: "Jean" } });
    fireEvent.blur(user);
    await settle();
    expect(screen.getByTestId("identity-error").textContent).toBe("Enregistrement impossible : Disque plein");
    expect(screen.getByRole("alert").textContent).toContain("Disque plein");
    answers.set_identity = { ok: true, value: null };
    fireEvent.change(user, { target: { value: "Jeanne" } });
    fireEvent.blur(user);
    await settle();
    expect(screen.queryByTestId("identity-error")).toBeNull();
  });

  it("before app_info answers shows only the appearance", async () => {
    answers.app_info = { ok: false, text: "indisponible" };
    await openScreen();
    expect(screen.queryByTestId("user-name")).toBeNull();
    expect(screen.queryByTestId("version-line")).toBeNull();
    expect(screen.getByRole("button", { name: "Sombre" })).toBeTruthy();
  });
});

describe("backups", () => {
  const click = async (name: string) => {
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
  };

  it.each([
    ["Exporter une sauvegarde", "backup_export", "Permission non accordée"],
    ["Ouvrir le dossier", "backup_open", "Aucune application pour ouvrir le dossier"],
    ["Restaurer une sauvegarde", "backup_restore", "mise à jour illisible"],
  ])("a failure of %s shows its text", async (button, command, text) => {
    answers[command] = { ok: false, text };
    await openScreen();
    await click(button);
    expect(screen.getByRole("alert").textContent).toBe(text);
    answers[command] = { ok: true, value: command === "backup_restore" ? false : null };
    await click(button);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    [{ people: 3, programs: 2, assignments: 14 }, "3 personnes, 2 semaines et 14 attributions"],
    [{ people: 1, programs: 0, assignments: 1 }, "1 personne, 0 semaine et 1 attribution"],
  ])("a restore says it merged, what it brought back and that nothing was deleted", async (counts, brought) => {
    await openScreen();
    answers.backup_restore = { ok: true, value: counts };
    await click("Restaurer une sauvegarde");
    const said = () => screen.queryByTestId("backup-restored")?.textContent ?? null;
    expect(said()).toBe(
      `Sauvegarde fusionnée avec les données actuelles. Ramené de la sauvegarde : ${brought}. Rien n’a été effacé : une restauration fusionne, elle ne supprime jamais.`,
    );
    expect(restoreText(counts)).toBe(said());
    // A cancelled choice, then a failure: no word of a restore that did not happen.
    answers.backup_restore = { ok: true, value: false };
    await click("Restaurer une sauvegarde");
    expect(said()).toBeNull();
    answers.backup_restore = { ok: false, text: "mise à jour illisible" };
    await click("Restaurer une sauvegarde");
    expect(said()).toBeNull();
  });

  it("keeps the exported path through a cancel and reveals it; a failure takes it back", async () => {
    await openScreen();
    answers.backup_export = { ok: true, value: "/home/u/Documents/tvl-sauvegarde-2025-03-10.ydoc" };
    await click("Exporter une sauvegarde");
    const line = () => screen.queryByTestId("backup-path")?.textContent ?? null;
    expect(line()).toBe("Sauvegarde enregistrée : /home/u/Documents/tvl-sauvegarde-2025-03-10.ydoc");
    answers.backup_export = { ok: true, value: null };
    await click("Exporter une sauvegarde");
    expect(line()).toBe("Sauvegarde enregistrée : /home/u/Documents/tvl-sauvegarde-2025-03-10.ydoc");
    await click("/home/u/Documents/tvl-sauvegarde-2025-03-10.ydoc");
    // The failed export may have been onto that same file: it is no longer said saved.
    answers.backup_export = { ok: false, text: "Disque plein" };
    await click("Exporter une sauvegarde");
    expect(line()).toBe(null);
    expect(screen.getByRole("alert").textContent).toBe("Disque plein");
    expect(calls.filter((c) => c.name === "show_item").map((c) => c.args)).toEqual([
      { path: "/home/u/Documents/tvl-sauvegarde-2025-03-10.ydoc" },
    ]);
  });
});
