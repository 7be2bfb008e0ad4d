import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Avatar } from "./Avatar";
import { Button } from "./Button";
import { cx } from "./cx";
import { initials } from "./initials";
import { Modal } from "./Modal";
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

  it("closes on Escape anywhere, on the overlay and on its button, never from inside the box", () => {
    const a = vi.fn();
    const b = vi.fn();
    render(
      <>
        <Modal open onClose={a} title="Premier">
          <input aria-label="champ" />
        </Modal>
        <Modal open onClose={b} title="Second" />
      </>,
    );
    expect(screen.getByRole("dialog", { name: "Premier" })).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("champ"), { key: "Escape" });
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(1);

    const dialog = screen.getByRole("dialog", { name: "Premier" });
    fireEvent.mouseDown(dialog);
    expect(a).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(dialog.parentElement!);
    expect(a).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Fermer" })[0]);
    expect(a).toHaveBeenCalledTimes(3);
  });

  it("stops listening once closed", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal open onClose={onClose} title="T" />);
    rerender(<Modal open={false} onClose={onClose} title="T" />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
