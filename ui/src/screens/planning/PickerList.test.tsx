import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { PickerRow } from "../../domain/picker";
import { PickerList } from "./PickerList";

afterEach(cleanup);

const rows: PickerRow[] = Array.from({ length: 643 }, (_, i) => ({
  person: { id: `p${i}`, firstName: "Jean", lastName: `Martin ${i}`, gender: "M", status: "publisher", privileges: [], active: true },
  eligible: true,
  busy: i === 2,
  since: i === 0 ? undefined : i,
}));

describe("PickerList", () => {
  it("draws only the rows in view, in a box as tall as every row", () => {
    const picked: string[] = [];
    const { container } = render(<PickerList rows={rows} currentId="p1" onPick={(id) => picked.push(id)} />);
    const drawn = container.querySelectorAll("[data-person]");
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(40);
    expect((container.firstChild as HTMLElement).style.height).toBe(`${643 * 56}px`);
    expect(drawn[0].textContent).toBe("JMJean Martin 0Jamais pour cette partie");
    expect(drawn[2].textContent).toContain("déjà une partie");
    expect(drawn[1].querySelector("svg")).toBeTruthy();
    fireEvent.click(drawn[3]);
    expect(picked).toEqual(["p3"]);
  });
});
