import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { createRelayCore, memoryTransport } from "../../../e2e/lib/fake_relay.mjs";
import { congregationDoc, loadDocument } from "../data/store";
import { jsonReply, stubNative } from "../testing/fakeNative";
import { InviteCard } from "../screens/people/InviteCard";
import { PhoneAppCard } from "../screens/settings/PhoneAppCard";
import { AwayRequestsCard } from "../screens/today/AwayRequestsCard";
import { disableRelay, syncRelay } from ".";

const native = new Y.Doc();
let core = createRelayCore();
// What the native side answers to a save: null once on disk.
let saveAnswer: unknown = null;

beforeAll(async () => {
  stubNative(native, {
    command: async (name, args) => {
      if (name === "doc_save") return jsonReply(saveAnswer);
      if (name !== "relay_request") return undefined;
      const { method, path, token, body } = args as { method: string; path: string; token: string; body: unknown };
      return jsonReply(await memoryTransport(core)(method, path, token, body));
    },
  });
  await loadDocument();
});

beforeEach(() => {
  core = createRelayCore();
  saveAnswer = null;
  congregationDoc.transact(() => {
    for (const name of ["relay", "invites", "requests", "decisions", "people", "settings"]) congregationDoc.getMap(name).clear();
  });
});

afterEach(async () => {
  cleanup();
  // An exchange that a test started ends here, not in the next test with its relay.
  await act(() => syncRelay());
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const input = () => screen.getByTestId("relay-address") as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function turnOn(address = "https://relay.test") {
  render(<PhoneAppCard />);
  fireEvent.change(input(), { target: { value: address } });
  await act(async () => fireEvent.click(button("Activer")));
  // The first exchange runs on its own and may take a while on a loaded
  // machine. Wait for its end (its inbox read, the card no longer busy), not
  // for its start nor for a summary left by an earlier test, or the test's
  // next exchange would join it.
  await waitFor(
    () => {
      expect(core.requests.some((r) => r.method === "GET" && r.path.endsWith("/inbox"))).toBe(true);
      expect(button("Synchroniser").disabled).toBe(false);
      expect(screen.getByTestId("relay-summary").textContent).toMatch(/ · dernier échange /);
    },
    { timeout: 30_000 },
  );
}

function person(id: string, firstName: string, extra: Record<string, unknown> = {}) {
  return { id, firstName, lastName: "Lemoine", gender: "M", status: "publisher", privileges: [], active: true, ...extra };
}

describe("PhoneAppCard", () => {
  it("starts empty with the example as placeholder; blanks disable Activer; a refused address is shown and stores nothing", async () => {
    render(<PhoneAppCard />);
    expect(input().value).toBe("");
    expect(input().placeholder).toMatch(/^https:\/\/\S+$/);
    expect(button("Activer").disabled).toBe(true);
    fireEvent.change(input(), { target: { value: "   " } });
    expect(button("Activer").disabled).toBe(true);
    fireEvent.change(input(), { target: { value: "http://relay.test" } });
    await act(async () => fireEvent.click(button("Activer")));
    expect(screen.getByTestId("relay-enable-error").textContent).toBe("Adresse du relais attendue en https://");
    expect(congregationDoc.getMap("relay").size).toBe(0);
  });

  it("turns on, counts the links, turns off keeping the address in use", async () => {
    await turnOn(" https://relay.test/ ");
    expect(screen.getByTestId("relay-summary").textContent).toBe("Relié à relay.test · 0 lien · dernier échange à l’instant");
    act(() => congregationDoc.getMap("invites").set("x", { secret: "s", createdAt: 1 }));
    expect(screen.getByTestId("relay-summary").textContent).toMatch(/ · 1 lien · /);
    act(() => congregationDoc.getMap("invites").set("y", { secret: "t", createdAt: 1 }));
    expect(screen.getByTestId("relay-summary").textContent).toMatch(/ · 2 liens · /);
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(button("Désactiver"));
    expect(screen.getByTestId("relay-summary")).toBeTruthy();
    fireEvent.click(button("Désactiver"));
    expect(ask).toHaveBeenLastCalledWith("Arrêter l’app TVL sur tous les appareils ? Les liens existants ne recevront plus de mises à jour.");
    expect(input().value).toBe("https://relay.test");
    expect(congregationDoc.getMap("relay").has("space")).toBe(true);
    act(() => congregationDoc.getMap("invites").clear());
  });

  it("counts the inbox items left without an id after the summary, and nothing once they are gone", async () => {
    await turnOn();
    await waitFor(() => expect(core.spaces.size).toBe(1), { timeout: 30_000 });
    // The relay replaces its list at each acknowledgement.
    const inbox = () => [...core.spaces.values()][0].inbox;
    const summary = () => screen.getByTestId("relay-summary").textContent;
    const synchronise = async (text: RegExp) => {
      // A run still in progress may have read the inbox already.
      await waitFor(() => expect(button("Synchroniser").disabled).toBe(false), { timeout: 30_000 });
      await act(async () => fireEvent.click(button("Synchroniser")));
      await waitFor(() => expect(summary()).toMatch(text), { timeout: 30_000 });
    };
    inbox().push({ id: "", person: "x", msg: null });
    await synchronise(/ignoré/);
    expect(summary()).toBe("Relié à relay.test · 0 lien · dernier échange à l’instant · 1 message illisible ignoré");
    inbox().push({ id: 3, person: "x", msg: null });
    await synchronise(/ignorés/);
    expect(summary()).toBe("Relié à relay.test · 0 lien · dernier échange à l’instant · 2 messages illisibles ignorés");
    inbox().length = 0;
    await synchronise(/instant$/);
    expect(summary()).toBe("Relié à relay.test · 0 lien · dernier échange à l’instant");
    act(() => disableRelay());
  });

  it("a save that the native side still waits for: the wait told, nothing acknowledged, the button free; acknowledged once saved", async () => {
    await turnOn();
    await waitFor(() => expect(core.spaces.size).toBe(1), { timeout: 30_000 });
    const inbox = () => [...core.spaces.values()][0].inbox;
    const summary = () => screen.getByTestId("relay-summary").textContent;
    inbox().push({ id: "held", person: "x", msg: null });
    saveAnswer = { pending: "le dossier des données ne répond pas depuis 20 s" };
    await act(async () => fireEvent.click(button("Synchroniser")));
    await waitFor(() => expect(summary()).toMatch(/^Enregistrement en attente/), { timeout: 30_000 });
    expect(summary()).toBe(
      "Enregistrement en attente : le dossier des données ne répond pas depuis 20 s ; les demandes seront confirmées au prochain échange",
    );
    expect(button("Synchroniser").disabled).toBe(false);
    expect(core.requests.some((r) => r.method === "DELETE")).toBe(false);
    expect(inbox().length).toBe(1);
    saveAnswer = null;
    await act(async () => fireEvent.click(button("Synchroniser")));
    await waitFor(() => expect(summary()).toMatch(/dernier échange/), { timeout: 30_000 });
    expect(inbox()).toEqual([]);
    act(() => disableRelay());
  });

  it("items read and recorded whose acknowledgement waits for the next exchange are counted apart, not as a failure", async () => {
    await turnOn();
    await waitFor(() => expect(core.spaces.size).toBe(1), { timeout: 30_000 });
    const inbox = () => [...core.spaces.values()][0].inbox;
    const summary = () => screen.getByTestId("relay-summary").textContent;
    for (let i = 0; i < 5; i++) inbox().push({ id: `slow-${i}`, person: "x", msg: null });
    // A slow relay: the clock moves only with acknowledgements, 10 s each,
    // so that three of them fill the run’s time.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    core.script.push((call) => {
      if (call.method === "DELETE") clock += 10_000;
      return undefined;
    });
    await act(async () => fireEvent.click(button("Synchroniser")));
    await waitFor(() => expect(summary()).toMatch(/relevées/), { timeout: 30_000 });
    expect(inbox().length).toBe(2);
    expect(summary()).toBe(
      "Relié à relay.test · 0 lien · dernier échange à l’instant · 2 demandes relevées, accusés de réception au prochain échange",
    );
    expect(screen.getByTestId("relay-status").querySelector(".bg-danger")).toBeNull();
    vi.restoreAllMocks();
    core.script.length = 0;
    await act(async () => fireEvent.click(button("Synchroniser")));
    await waitFor(() => expect(summary()).toBe("Relié à relay.test · 0 lien · dernier échange à l’instant"), { timeout: 30_000 });
    expect(inbox()).toEqual([]);
    act(() => disableRelay());
  });

  it("shows an exchange failure in place of the summary, and the approval switch stores the setting", async () => {
    // A slow first exchange, as on a loaded machine: the failure must come from the next one.
    core.script.push((call) => (call.path.endsWith("/inbox") ? { status: 200, json: [], delayMs: 300 } : undefined));
    await turnOn();
    core.script.push(() => ({ status: 500, json: { error: "Relais en panne" } }));
    await act(async () => fireEvent.click(button("Synchroniser")));
    await waitFor(() => expect(screen.getByTestId("relay-summary").textContent).toBe("Boîte de réception non relevée : Relais en panne"), {
      timeout: 30_000,
    });
    fireEvent.click(screen.getByRole("switch"));
    expect(congregationDoc.getMap("settings").get("awayApproval")).toBe(true);
    act(() => disableRelay());
  });
});

describe("InviteCard", () => {
  it("asks to turn the relay on, then to save the person first", async () => {
    const { unmount } = render(<InviteCard personId="a" name="Anne" />);
    expect(screen.getByText("Activez l’app TVL dans les Réglages pour envoyer un lien.")).toBeTruthy();
    unmount();
    await turnOn();
    cleanup();
    render(<InviteCard name="cette personne" />);
    expect(screen.getByText("Enregistrez d’abord la fiche.")).toBeTruthy();
    act(() => disableRelay());
  });

  it("creates the link, shows its QR code, copies only when the clipboard takes it, and renews", async () => {
    act(() => congregationDoc.getMap("people").set("a", person("a", "")));
    await turnOn();
    cleanup();
    render(<InviteCard personId="a" name="cette personne" />);
    await act(async () => fireEvent.click(button("Créer le lien d’invitation")));
    const secret = (congregationDoc.getMap("invites").get("a") as { secret: string }).secret;
    const img = screen.getByAltText("QR code de cette personne") as HTMLImageElement;
    expect(img.src.startsWith("data:image/svg+xml;utf8,%3Csvg")).toBe(true);
    expect(screen.getByText(/À scanner avec l’appareil photo du téléphone de cette personne, ou à envoyer par message/)).toBeTruthy();

    const writeText = vi.fn().mockRejectedValueOnce(new Error("refusé")).mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await act(async () => fireEvent.click(button("Copier le lien")));
    expect(writeText).toHaveBeenCalledWith(`https://relay.test/#s=${congregationDoc.getMap("relay").get("space")}&p=a&k=${secret}`);
    expect(button("Copier le lien")).toBeTruthy();
    vi.useFakeTimers();
    await act(async () => fireEvent.click(button("Copier le lien")));
    expect(button("Copié")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1499));
    expect(button("Copié")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1));
    expect(button("Copier le lien")).toBeTruthy();
    vi.useRealTimers();

    vi.spyOn(window, "confirm").mockReturnValue(true);
    await act(async () => fireEvent.click(button("Nouveau lien")));
    expect(window.confirm).toHaveBeenCalledWith("Créer un nouveau lien ? L’ancien cessera de fonctionner.");
    expect((congregationDoc.getMap("invites").get("a") as { secret: string }).secret).not.toBe(secret);
    act(() => disableRelay());
  });

  it("an editor opened before the relay was on offers the existing link", async () => {
    congregationDoc.getMap("people").set("a", person("a", "Anne"));
    congregationDoc.getMap("invites").set("a", { secret: "A".repeat(43), createdAt: 1 });
    render(<InviteCard personId="a" name="Anne" />);
    await turnOn();
    await act(async () => fireEvent.click(button("Créer le lien d’invitation")));
    expect((congregationDoc.getMap("invites").get("a") as { secret: string }).secret).toBe("A".repeat(43));
    await settle();
    act(() => disableRelay());
  });
});

describe("AwayRequestsCard", () => {
  const DAY = 86_400_000;
  const iso = (ms: number) => new Date(ms).toISOString().slice(0, 10);

  it("is not shown without current requests", () => {
    const { container } = render(<AwayRequestsCard />);
    expect(container.innerHTML).toBe("");
  });

  it("lists pending ones first, names families, counts clashes and decides", async () => {
    const now = Date.now();
    const from = iso(now + DAY);
    const to = iso(now + 30 * DAY);
    act(() => {
      congregationDoc.transact(() => {
        const people = congregationDoc.getMap("people");
        people.set("a", person("a", "Anne", { familyHead: true, familyId: "f" }));
        people.set("b", person("b", "Bruno", { familyId: "f" }));
        people.set("c", person("c", "Carl"));
        const r = congregationDoc.getMap("requests");
        const base = { kind: "away", sentAt: 0, from, to };
        r.set("old", { ...base, id: "old", for: ["c"], sender: "c", status: "applied", receivedAt: now - 15 * DAY });
        r.set("past", { ...base, id: "past", to: iso(now - 2 * DAY), from: iso(now - 3 * DAY), for: ["c"], sender: "c", status: "pending", receivedAt: now });
        r.set("fam", { ...base, id: "fam", for: ["a", "b", "gone"], sender: "a", status: "applied", receivedAt: now - DAY, meetings: "weekend", note: "voyage" });
        r.set("one", { ...base, id: "one", for: ["c"], sender: "c", status: "pending", receivedAt: now - 2 * DAY });
        r.set("no", { ...base, id: "no", for: ["c"], sender: "c", status: "declined", receivedAt: now - 3 * DAY });
        // Two parts of Carl's in the absence.
        const monday = (ms: number) => {
          const d = new Date(ms);
          d.setUTCDate(d.getUTCDate() - ((d.getUTCDay() + 6) % 7));
          return d.toISOString().slice(0, 10);
        };
        const a = congregationDoc.getMap("assignments");
        a.set(`${monday(now + 8 * DAY)}|du.mic1`, { personId: "c", at: 1, by: "" });
        a.set(`${monday(now + 15 * DAY)}|du.mic1`, { personId: "c", at: 1, by: "" });
      });
    });
    render(<AwayRequestsCard />);
    const boxes = screen.getAllByTestId("away-request");
    expect(boxes.map((b) => b.querySelector(".font-medium")!.textContent)).toEqual(["Carl Lemoine", "Anne, Bruno, ? (famille Lemoine)", "Carl Lemoine"]);
    expect(boxes[0].textContent).toContain("À valider");
    expect(boxes[0].textContent).toMatch(/2 parties déjà attribuées à remplacer/);
    expect(boxes[1].textContent).toContain(" · réunion du week-end · voyage");
    expect(boxes[1].textContent).toContain("Notée");
    expect(boxes[2].textContent).toContain("Refusée");
    expect(boxes[2].textContent).not.toContain("à remplacer");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Noter l’absence" })));
    expect(congregationDoc.getMap("requests").get("one")).toMatchObject({ status: "applied" });
    expect((congregationDoc.getMap("people").get("c") as { away: unknown[] }).away).toEqual([{ from, to, note: "déclarée dans l’app" }]);
  });

  it("draws a long list in batches, every request in its order at the end, and a decision changes its own box", async () => {
    const now = Date.now();
    const count = 250;
    act(() => {
      congregationDoc.transact(() => {
        congregationDoc.getMap("people").set("c", person("c", "Carl"));
        const requests = congregationDoc.getMap("requests");
        for (let i = 0; i < count; i++) {
          const id = `r${String(i).padStart(3, "0")}`;
          requests.set(id, { kind: "away", id, sentAt: 0, from: iso(now + DAY), to: iso(now + 2 * DAY), for: ["c"], sender: "c", status: "pending", receivedAt: now - i * 1000 });
        }
      });
    });
    render(<AwayRequestsCard />);
    expect(screen.getAllByTestId("away-request").length).toBeLessThan(count);
    await waitFor(() => expect(screen.getAllByTestId("away-request").length).toBe(count), { timeout: 10_000 });
    const buttons = screen.getAllByRole("button", { name: "Noter l’absence" });
    expect(buttons.length).toBe(count);
    await act(async () => fireEvent.click(buttons[0]));
    expect(congregationDoc.getMap("decisions").get("r000")).toMatchObject({ status: "applied" });
    const boxes = screen.getAllByTestId("away-request");
    expect(boxes.length).toBe(count);
    // The decided request goes after the pending ones.
    expect(boxes[count - 1].textContent).toContain("Notée");
    expect(boxes.slice(0, count - 1).every((b) => b.textContent!.includes("À valider"))).toBe(true);
    expect(screen.getAllByRole("button", { name: "Noter l’absence" }).length).toBe(count - 1);
  });

  it("shows the decision kept under its own key over a record that a merge brought back to pending", () => {
    const now = Date.now();
    act(() => {
      congregationDoc.transact(() => {
        congregationDoc.getMap("people").set("c", person("c", "Carl"));
        const base = { kind: "away", sentAt: 0, from: iso(now + DAY), to: iso(now + 2 * DAY), for: ["c"], sender: "c", status: "pending", receivedAt: now };
        congregationDoc.getMap("requests").set("r1", { ...base, id: "r1" });
        congregationDoc.getMap("requests").set("r2", { ...base, id: "r2" });
        congregationDoc.getMap("decisions").set("r1", { status: "declined", decidedAt: now });
      });
    });
    render(<AwayRequestsCard />);
    const boxes = screen.getAllByTestId("away-request");
    expect(boxes.map((b) => b.textContent!.includes("Refusée"))).toEqual([false, true]);
    expect(screen.getAllByRole("button", { name: "Noter l’absence" }).length).toBe(1);
  });
});
