import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Avatar } from "./Avatar";
import { Button } from "./Button";
import { cx } from "./cx";
import { initials } from "./initials";
import { Modal } from "./Modal";
import { Segmented } from "./Segmented";
import { Switch } from "./Switch";

afterEach(cleanup);

describe("cx", () => {
  it("joins the non-empty names with one blank", () => {
    expect(cx("a", false, "", undefined, null, "b")).toBe("a b");
    expect(cx()).toBe("");
  });
});

describe("initials", () => {
  it.each([
    ["Lucas Claire Girard", "LC"],
    ["élise", "É"],
    ["", "?"],
    ["   ", "?"],
    [null, "?"],
    ["  anne   marie ", "AM"],
  ])("%j → %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it("colours sisters apart from everyone else", () => {
    const { container } = render(
      <>
        <Avatar name="Anne Roy" gender="F" />
        <Avatar name="Luc Roy" />
        <Avatar name="X" gender="?" size={40} />
      </>,
    );
    const spans = container.querySelectorAll("span");
    expect(spans[0].className).toContain("text-living");
    expect(spans[1].className).toContain("text-treasures");
    expect(spans[2].className).toContain("text-treasures");
    expect(spans[2].style.width).toBe("40px");
    expect(spans[0].textContent).toBe("AR");
  });
});

describe("Switch and Button", () => {
  it("a switch reports the opposite value and holds no state", () => {
    const onChange = vi.fn();
    render(<Switch checked={false} onChange={onChange} label="Classe auxiliaire" />);
    const sw = screen.getByRole("switch", { name: "Classe auxiliaire" });
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledWith(true);
    expect(sw.getAttribute("aria-checked")).toBe("false");
  });

  it("a disabled button ignores clicks and passes its attributes on", () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick} title="t" className="extra">
        Go
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Go" });
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(button.getAttribute("title")).toBe("t");
    expect(button.className.endsWith("extra")).toBe(true);
  });
});

describe("Modal", () => {
  it("draws nothing and ignores Escape while closed", () => {
    const onClose = vi.fn();
    render(<Modal open={false} onClose={onClose} title="T" />);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("closes the top one on Escape anywhere, on the overlay and on its button, never from inside the box", () => {
    const a = vi.fn();
    const b = vi.fn();
    function Two() {
      const [second, setSecond] = useState(true);
      const closeSecond = () => {
        b();
        setSecond(false);
      };
      return (
        <>
          <Modal open onClose={a} title="Premier">
            <input aria-label="champ" />
          </Modal>
          <Modal open={second} onClose={closeSecond} title="Second" />
        </>
      );
    }
    render(<Two />);
    expect(screen.getByRole("dialog", { name: "Premier" })).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("champ"), { key: "Escape" });
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([0, 1]);
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
    fireEvent.keyDown(screen.getByLabelText("champ"), { key: "Escape" });
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);

    const dialog = screen.getByRole("dialog", { name: "Premier" });
    fireEvent.mouseDown(dialog);
    expect(a).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(dialog.parentElement!);
    expect(a).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Fermer" })[0]);
    expect(a).toHaveBeenCalledTimes(3);
  });

  it("marks the page while any dialog is open, until the last one closes", () => {
    const open = () => document.documentElement.hasAttribute("data-dialog-open");
    const both = (a: boolean, b: boolean) => (
      <>
        <Modal open={a} onClose={() => {}} title="Dessous" />
        <Modal open={b} onClose={() => {}} title="Dessus" />
      </>
    );
    const { rerender, unmount } = render(both(true, true));
    expect(open()).toBe(true);
    rerender(both(true, false));
    expect(open()).toBe(true);
    rerender(both(false, false));
    expect(open()).toBe(false);
    rerender(both(false, true));
    expect(open()).toBe(true);
    unmount();
    expect(open()).toBe(false);
  });

  // A field's own popup takes its Escape: the suggestions of a field with a
  // list while shown, or a field whose handler took the key.
  it.each([
    { name: "suggestions shown by typing", act: (el: HTMLElement) => fireEvent.input(el, { target: { value: "gr" } }), popup: true },
    { name: "suggestions asked for with the down arrow", act: (el: HTMLElement) => fireEvent.keyDown(el, { key: "ArrowDown" }), popup: true },
    { name: "a text that no suggestion holds", act: (el: HTMLElement) => fireEvent.input(el, { target: { value: "zz" } }), popup: false },
    {
      name: "a suggestion chosen with Enter",
      act: (el: HTMLElement) => {
        fireEvent.input(el, { target: { value: "gr" } });
        fireEvent.keyDown(el, { key: "Enter" });
      },
      popup: false,
    },
  ])("Escape in a field with $name: its popup's first: $popup", ({ act, popup }) => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="T">
        <input aria-label="groupe" list="groupes" />
        <datalist id="groupes">
          <option value="Groupe 1" />
          <option value="Groupe 2" />
        </datalist>
      </Modal>,
    );
    const field = screen.getByLabelText("groupe");
    act(field);
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(popup ? 0 : 1);
    // The popup closed, the next Escape is the dialog's.
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(popup ? 1 : 2);
  });

  it("an Escape a field's own handler took leaves the dialog as it is", () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="T">
        <input aria-label="champ" onKeyDown={(e) => e.key === "Escape" && e.preventDefault()} />
      </Modal>,
    );
    fireEvent.keyDown(screen.getByLabelText("champ"), { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stops listening once closed", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal open onClose={onClose} title="T" />);
    rerender(<Modal open={false} onClose={onClose} title="T" />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("Modal focus", () => {
  function Harness({ open, fields = true }: { open: boolean; fields?: boolean }) {
    return (
      <>
        <button type="button">Ouvrir</button>
        <Modal
          open={open}
          onClose={() => {}}
          title="T"
          footer={
            <>
              <button type="button">Annuler</button>
              <button type="button">Enregistrer</button>
            </>
          }
        >
          {fields && <input aria-label="premier" />}
          {fields && <input aria-label="second" />}
          <input type="checkbox" aria-label="case" />
        </Modal>
      </>
    );
  }

  const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label") ?? document.activeElement?.textContent;

  it("takes the focus on opening and gives it back to the opener on closing", () => {
    const { rerender } = render(<Harness open={false} />);
    screen.getByRole("button", { name: "Ouvrir" }).focus();
    rerender(<Harness open />);
    expect(focused()).toBe("premier");
    rerender(<Harness open={false} />);
    expect(focused()).toBe("Ouvrir");
  });

  it("without a field, the focus goes to the main button; a dialog taken away gives it back too", () => {
    const { rerender } = render(<Harness open={false} fields={false} />);
    screen.getByRole("button", { name: "Ouvrir" }).focus();
    rerender(<Harness open fields={false} />);
    expect(focused()).toBe("Enregistrer");
    // Dialogs drawn only while needed (the picker, the editor) unmount.
    rerender(<button type="button">Ouvrir</button>);
    expect(focused()).toBe("Ouvrir");
  });

  it("a field that took the focus itself keeps it", () => {
    render(
      <Modal open onClose={() => {}} title="T">
        <input aria-label="premier" />
        <input aria-label="choisi" autoFocus />
      </Modal>,
    );
    expect(focused()).toBe("choisi");
  });

  it("Tab and Shift-Tab go round the dialog's controls only", () => {
    render(<Harness open />);
    // Document order: the close button, the fields, the box to tick, the footer.
    const order = ["Fermer", "premier", "second", "case", "Annuler", "Enregistrer"];
    const seen: (string | null | undefined)[] = [];
    for (let i = 0; i < 13; i++) {
      seen.push(focused());
      fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    }
    expect(seen).toEqual([...order.slice(1), ...order, ...order.slice(0, 2)]);
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(focused()).toBe("premier");
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(focused()).toBe("Enregistrer");
  });

  it("with two dialogs open, the top one keeps the focus; the focus comes back when it strays", () => {
    render(
      <>
        <button type="button">Dehors</button>
        <Modal open onClose={() => {}} title="Dessous">
          <input aria-label="dessous" />
        </Modal>
        <Modal open onClose={() => {}} title="Dessus">
          <input aria-label="dessus" />
        </Modal>
      </>,
    );
    expect(focused()).toBe("dessus");
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(focused()).toBe("dessus");
    screen.getByRole("button", { name: "Dehors" }).focus();
    expect(focused()).toBe("dessus");
  });
});

describe("Modal focus through a dialog that opens another", () => {
  function Chain({ step }: { step: 0 | 1 | 2 | 3 }) {
    return (
      <>
        <button type="button">Ajouter</button>
        {step === 1 && (
          <Modal open onClose={() => {}} title="Choix">
            <button type="button">Profil</button>
          </Modal>
        )}
        {step === 2 && (
          <Modal open onClose={() => {}} title="Fiche">
            <input aria-label="Prénom" />
          </Modal>
        )}
      </>
    );
  }

  it("gives the focus back to what opened the first dialog", () => {
    const { rerender } = render(<Chain step={0} />);
    screen.getByRole("button", { name: "Ajouter" }).focus();
    rerender(<Chain step={1} />);
    expect(document.activeElement?.textContent).toBe("Profil");
    rerender(<Chain step={2} />);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Prénom");
    rerender(<Chain step={3} />);
    expect(document.activeElement?.textContent).toBe("Ajouter");
  });
});

describe("Segmented", () => {
  const options = [
    { value: "a", label: "Un" },
    { value: "b", label: "Deux" },
  ];
  it.each([
    ["radio", "radio", "aria-checked"],
    ["pressed", "button", "aria-pressed"],
  ] as const)("as %s, marks the chosen option alone and passes on a click", (semantics, role, state) => {
    const onChange = vi.fn();
    render(<Segmented label="Choix" options={options} value="b" onChange={onChange} semantics={semantics} dataName="pick" />);
    const [one, two] = screen.getAllByRole(role);
    expect([one.getAttribute(state), two.getAttribute(state)]).toEqual(["false", "true"]);
    expect(one.getAttribute("data-pick")).toBe("a");
    // The chosen one is filled; the other is not.
    expect(two.className).toContain("bg-accent-fill");
    expect(one.className).not.toContain("bg-accent-fill");
    fireEvent.click(one);
    expect(onChange).toHaveBeenCalledWith("a");
  });
});
