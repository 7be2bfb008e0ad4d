import { cleanup, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { boundValue, cutText, MAX_VALUE_CHARS, shownName } from "../domain/valueBound";
import { Input } from "./Input";
import { Textarea } from "./Textarea";

afterEach(cleanup);

const FIVE_MB = 5 * 1024 * 1024;

// A field as the screens hold one: its text in the component's state.
function Held({ area, start = "", maxChars, type }: { area?: boolean; start?: string; maxChars?: number; type?: string }) {
  const [text, setText] = useState(start);
  return area ? (
    <Textarea data-field value={text} maxChars={maxChars} onChange={(e) => setText(e.target.value)} />
  ) : (
    <Input data-field type={type} value={text} maxChars={maxChars} onChange={(e) => setText(e.target.value)} />
  );
}

const field = () => document.querySelector("[data-field]") as HTMLInputElement | HTMLTextAreaElement;
const notice = () => document.querySelector("[data-cut-notice]")?.textContent ?? null;

function paste(text: string, over = false) {
  const el = field();
  el.focus();
  el.setSelectionRange(over ? 0 : el.value.length, el.value.length);
  // False when the field took the paste itself.
  return fireEvent.paste(el, { clipboardData: { getData: (kind: string) => (kind === "text/plain" ? text : "") } });
}

describe("the bound of a field's text at the paste", () => {
  const cases = [
    { name: "a line, 5 MB", area: false, pasted: "a".repeat(FIVE_MB), kept: "a".repeat(MAX_VALUE_CHARS), bound: "4\u202f000" },
    { name: "a note of many lines, 5 MB", area: true, pasted: "Jean Roy\n".repeat(FIVE_MB / 9), kept: "Jean Roy\n".repeat(444) + "Jean", bound: "4\u202f000" },
    { name: "a line with a shorter bound", area: false, maxChars: 200, pasted: "b".repeat(1000), kept: "b".repeat(200), bound: "200" },
    { name: "after text already there", area: false, start: "Notes : ", pasted: "c".repeat(FIVE_MB), kept: "Notes : " + "c".repeat(MAX_VALUE_CHARS - 8), bound: "4\u202f000" },
    { name: "a line of lines, their breaks dropped", area: false, pasted: "ab\n".repeat(FIVE_MB / 3), kept: "ab".repeat(MAX_VALUE_CHARS / 2), bound: "4\u202f000" },
    { name: "never between the halves of a pair", area: false, pasted: "a" + "😀".repeat(3000), kept: "a" + "😀".repeat(1999), bound: "4\u202f000" },
  ];
  for (const c of cases) {
    it(`${c.name}: cut to the bound, the field told`, () => {
      render(<Held area={c.area} start={c.start} maxChars={c.maxChars} />);
      expect(paste(c.pasted)).toBe(false);
      // Compared whole, told by length: a failure prints no megabytes.
      expect(field().value.length).toBe(c.kept.length);
      expect(field().value === c.kept).toBe(true);
      expect(notice()).toBe(`Le texte collé fait plus de ${c.bound} caractères : il est coupé.`);
      expect(field().maxLength).toBe(c.maxChars ?? MAX_VALUE_CHARS);
    });
  }

  it("a paste within the bound is the web view's own, and the next edit takes the notice away", () => {
    render(<Held />);
    paste("x".repeat(MAX_VALUE_CHARS + 1));
    expect(notice()).not.toBeNull();
    expect(paste("y", true)).toBe(true);
    expect(notice()).toBeNull();
    paste("x".repeat(MAX_VALUE_CHARS + 1));
    fireEvent.change(field(), { target: { value: "Jean" } });
    expect(notice()).toBeNull();
    expect(field().value).toBe("Jean");
    // The field stays the one focused while the notice comes and goes.
    expect(document.activeElement).toBe(field());
  });

  it("a text over the bound that reaches the field another way (a drop) is cut at the change", () => {
    render(<Held area />);
    fireEvent.change(field(), { target: { value: "d".repeat(FIVE_MB) } });
    expect(field().value.length).toBe(MAX_VALUE_CHARS);
    expect(notice()).not.toBeNull();
  });

  it("a line break pasted into a line that fits is dropped without a notice", () => {
    render(<Held />);
    paste("Jean\r\nRoy");
    expect(field().value).toBe("JeanRoy");
    expect(notice()).toBeNull();
  });

  it("a date or a number is not a text to bound", () => {
    render(<Held type="date" />);
    expect(field().hasAttribute("maxlength")).toBe(false);
  });
});

describe("typing at a field's bound", () => {
  const typedNotice = "Ce champ est limité à 200 caractères.";
  it.each([
    ["a letter in a full line", { start: "r".repeat(200) }, { key: "e" }, typedNotice],
    ["a line break in a full text of lines", { area: true, start: "r".repeat(200) }, { key: "Enter" }, typedNotice],
    ["a letter with room left", { start: "r".repeat(199) }, { key: "e" }, null],
    ["a shortcut in a full line", { start: "r".repeat(200) }, { key: "a", ctrlKey: true }, null],
    ["a key that adds nothing", { start: "r".repeat(200) }, { key: "ArrowLeft" }, null],
  ])("%s", (_name, props, key, expected) => {
    render(<Held maxChars={200} {...props} />);
    field().focus();
    fireEvent.keyDown(field(), key);
    expect(notice()).toBe(expected);
  });

  it("the word goes with the next edit", () => {
    render(<Held maxChars={200} start={"r".repeat(200)} />);
    fireEvent.keyDown(field(), { key: "e" });
    expect(notice()).not.toBeNull();
    fireEvent.change(field(), { target: { value: "r".repeat(199) } });
    expect(notice()).toBeNull();
  });
});

describe("a stored text longer than the field shows", () => {
  const long = () => document.querySelector("[data-long-value]")?.textContent ?? null;
  it.each([
    [false, false, "Ce texte fait 6\u202f000 caractères ; seuls les 4\u202f000 premiers sont affichés. Il est gardé entier tant que vous ne le modifiez pas."],
    [true, false, "Modifié, ce texte est enregistré tel qu’affiché : ses 4\u202f000 premiers caractères."],
    [false, true, "Ce texte fait 6\u202f000 caractères ; seuls les 4\u202f000 premiers sont affichés. Il est gardé entier tant que vous ne le modifiez pas."],
  ])("edited %s, a text of lines %s", (edited, area, expected) => {
    const props = { value: "n".repeat(MAX_VALUE_CHARS), onChange: () => {}, longStored: { chars: 6000, edited } };
    render(area ? <Textarea {...props} /> : <Input {...props} />);
    expect(long()).toBe(expected);
  });

  it("no word for a text the field holds whole", () => {
    render(<Input value="Jean" onChange={() => {}} />);
    expect(long()).toBeNull();
  });
});

describe("the bound at the write", () => {
  it("cuts every text of a value, in lists and records, and keeps a value within it as it is", () => {
    const big = "z".repeat(FIVE_MB);
    const person = {
      firstName: "Jean",
      notes: big,
      away: [{ from: "2026-07-01", to: "2026-07-02", note: big }],
      emergency: [{ name: "Anne", phone: "06" }],
      privileges: ["prayer"],
      active: true,
      updatedAt: 1,
    };
    const bounded = boundValue(person);
    expect(bounded.notes.length).toBe(MAX_VALUE_CHARS);
    expect(bounded.away[0].note.length).toBe(MAX_VALUE_CHARS);
    expect(bounded.emergency).toBe(person.emergency);
    expect({ ...bounded, notes: "", away: [] }).toEqual({ ...person, notes: "", away: [] });
    expect(person.notes.length).toBe(FIVE_MB);
    const fits = { firstName: "Jean", away: [{ from: "2026-07-01", to: "2026-07-02", note: "Vacances" }] };
    expect(boundValue(fits)).toBe(fits);
    expect(cutText("abc", 2)).toBe("ab");
  });
});

describe("a name drawn in a narrow place", () => {
  it.each([
    ["a real name, however long", "Assemblée de Saint-Rémy-de-Provence et Mouriès-Alpilles", "Assemblée de Saint-Rémy-de-Provence et Mouriès-Alpilles"],
    ["exactly the longest drawn whole", "a".repeat(160), "a".repeat(160)],
    ["one more", "a".repeat(161), `${"a".repeat(159)}…`],
    ["a pasted file", "b".repeat(4000), `${"b".repeat(159)}…`],
    ["a pair of halves at the cut", `${"c".repeat(158)}😀${"d".repeat(10)}`, `${"c".repeat(158)}…`],
  ])("%s", (_what, name, drawn) => {
    expect(shownName(name)).toBe(drawn);
  });
});
