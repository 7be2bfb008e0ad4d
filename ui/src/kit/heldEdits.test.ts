// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { commitHeldEdits, holdEdit } from "./heldEdits";
import { createReplica, type NativeDoc } from "../data/replica";

// A native side whose answers to sends come only when the test says so.
class HeldNative implements NativeDoc {
  doc = new Y.Doc();
  waiting: { update: Uint8Array; answer: (fail?: string) => void }[] = [];

  state = async () => Y.encodeStateAsUpdate(this.doc);

  push = (update: Uint8Array) =>
    new Promise<unknown>((resolve, reject) => {
      this.waiting.push({
        update,
        answer: (fail) => {
          if (fail) return reject(new Error(fail));
          Y.applyUpdate(this.doc, update, "ui");
          resolve(null);
        },
      });
    });

  onUpdate = () => () => {};

  answerAll(fail?: string) {
    const now = this.waiting.splice(0);
    for (const w of now) w.answer(fail);
  }
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

async function setup() {
  const native = new HeldNative();
  const replica = createReplica(native);
  await replica.load();
  let done = false;
  const close = () =>
    commitHeldEdits(replica.settled).then(() => {
      done = true;
    });
  return { native, replica, close, isDone: () => done };
}

describe("the close's commit of held edits", () => {
  it("writes each held text and resolves only once the native side answered every send", async () => {
    const { native, replica, close, isDone } = await setup();
    const settings = replica.doc.getMap("settings");
    // A send from before the close, not answered yet.
    settings.set("early", 1);
    const stops = [
      holdEdit({ current: () => settings.set("name", "Tapé") }),
      holdEdit({ current: () => replica.doc.getMap("programs").set("w", { talkTitle: "Titre" }) }),
    ];
    const closing = close();
    expect(settings.get("name")).toBe("Tapé");
    expect(native.waiting).toHaveLength(3);
    await turn();
    expect(isDone()).toBe(false);

    native.waiting[0].answer();
    await turn();
    expect(isDone()).toBe(false);
    native.answerAll();
    await closing;
    expect(native.doc.getMap("settings").get("name")).toBe("Tapé");
    expect(native.doc.getMap("programs").get("w")).toEqual({ talkTitle: "Titre" });
    for (const stop of stops) stop();
  });

  it("resolves when a send fails, and waits for sends made while it waits", async () => {
    const { native, replica, close, isDone } = await setup();
    const settings = replica.doc.getMap("settings");
    const stop = holdEdit({ current: () => settings.set("name", "Tapé") });
    const closing = close();
    settings.set("later", 1);
    native.waiting[0].answer("disque plein");
    await turn();
    expect(isDone()).toBe(false);
    native.answerAll();
    await closing;
    expect(replica.saveState().unsent).toBe(true);
    stop();
  });

  it("a field that throws keeps neither the others' text nor the close from going on", async () => {
    const { native, replica, close } = await setup();
    const settings = replica.doc.getMap("settings");
    const stops = [
      holdEdit({
        current: () => {
          throw new Error("champ cassé");
        },
      }),
      holdEdit({ current: () => settings.set("name", "Tapé") }),
    ];
    const errors = console.error;
    console.error = () => {};
    try {
      const closing = close();
      native.answerAll();
      await closing;
    } finally {
      console.error = errors;
    }
    expect(native.doc.getMap("settings").get("name")).toBe("Tapé");
    for (const stop of stops) stop();
  });

  it("a field no longer shown is not asked", async () => {
    const { replica, close } = await setup();
    let asked = 0;
    const stop = holdEdit({ current: () => asked++ });
    stop();
    await close();
    expect(asked).toBe(0);
    expect(replica.saveState().unsent).toBe(false);
  });

  it("an edit that needs the user's word is kept back and told, then written as chosen or by a signal", async () => {
    const { native, replica } = await setup();
    const people = replica.doc.getMap("people");
    let typed = "";
    const cases = [
      { choice: undefined, answer: "person", written: false },
      { choice: "ask", answer: "person", written: false },
      { choice: "save", answer: null, written: true },
      // Nobody may be there: what can be written is.
      { choice: "discard", answer: null, written: true },
    ] as const;
    for (const { choice, answer, written } of cases) {
      people.clear();
      typed = "";
      const stops = [
        // The field hands over first: the form's question sees its text.
        holdEdit({ current: () => (typed = "Jea") }),
        holdEdit({ current: () => people.set("new", typed), asks: () => typed !== "" }, "form"),
        holdEdit({ current: () => replica.doc.getMap("settings").set("name", `Tapé ${choice}`) }, "form"),
      ];
      const closing = commitHeldEdits(replica.settled, choice);
      native.answerAll();
      await turn();
      native.answerAll();
      expect(await closing, String(choice)).toBe(answer);
      expect(people.get("new"), String(choice)).toBe(written ? "Jea" : undefined);
      expect(native.doc.getMap("settings").get("name"), String(choice)).toBe(`Tapé ${choice}`);
      for (const stop of stops) stop();
    }
  });

  it("work that cannot be written as it is: asked about, shown and the window kept on Enregistrer, named for the next start by a signal", async () => {
    const { native, replica } = await setup();
    const sent: { name: string; body: unknown }[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      sent.push({ name: url.replace("ipc://localhost/", ""), body: JSON.parse(init.body as string) });
      return new Response("null", { status: 200, headers: { "Content-Type": "application/json" } });
    });
    try {
      const people = replica.doc.getMap("people");
      const cases = [
        { choice: "ask", answer: "several", shown: [], left: undefined },
        { choice: "save", answer: "stay", shown: ["away"], left: undefined },
        { choice: "discard", answer: null, shown: [], left: [{ work: "away", who: "Jean Roy" }] },
      ] as const;
      for (const { choice, answer, shown, left } of cases) {
        people.clear();
        sent.length = 0;
        const showed: string[] = [];
        const stops = [
          // Only "Du" typed: it cannot be added.
          holdEdit(
            {
              current: () => people.set("away", "written"),
              asks: () => true,
              work: "away",
              blocked: () => true,
              show: () => showed.push("away"),
              who: () => "Jean Roy",
            },
            "part",
          ),
          // Complete: written on Enregistrer and by a signal alike.
          holdEdit({ current: () => people.set("talk", "written"), asks: () => true, work: "talk", blocked: () => false }, "part"),
        ];
        const closing = commitHeldEdits(replica.settled, choice);
        native.answerAll();
        await turn();
        native.answerAll();
        expect(await closing, choice).toBe(answer);
        expect(people.get("away"), choice).toBeUndefined();
        expect(people.get("talk"), choice).toBe(choice === "ask" ? undefined : "written");
        expect(showed, choice).toEqual(shown);
        expect(sent.find((s) => s.name === "held_left")?.body, choice).toEqual(left === undefined ? undefined : { left });
        for (const stop of stops) stop();
      }
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("names what it kept back: one kind by its name, kinds apart as several, nothing as null", async () => {
    const { native, replica } = await setup();
    const cases = [
      { kept: [], answer: null },
      { kept: ["away"], answer: "away" },
      { kept: ["away", "away"], answer: "away" },
      { kept: ["week", "person"], answer: "several" },
    ] as const;
    for (const { kept, answer } of cases) {
      const stops = kept.map((work) => holdEdit({ current: () => {}, asks: () => true, work }, "part"));
      // Asked about only while it holds something.
      stops.push(holdEdit({ current: () => {}, asks: () => false, work: "talk" }, "part"));
      const closing = commitHeldEdits(replica.settled);
      native.answerAll();
      expect(await closing, kept.join()).toBe(answer);
      for (const stop of stops) stop();
    }
  });

  it("small forms inside a dialog hand over after the fields and before the dialog", async () => {
    const { native, replica } = await setup();
    const order: string[] = [];
    const stops = [
      holdEdit({ current: () => order.push("form") }, "form"),
      holdEdit({ current: () => order.push("part") }, "part"),
      holdEdit({ current: () => order.push("field") }),
    ];
    const closing = commitHeldEdits(replica.settled, "save");
    native.answerAll();
    await closing;
    expect(order).toEqual(["field", "part", "form"]);
    for (const stop of stops) stop();
  });
});
