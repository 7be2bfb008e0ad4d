// @vitest-environment node
import { describe, expect, it } from "vitest";
import { S140_TYPE_FLOOR } from "../../domain/print/s140Fit";
import { listFitSteps } from "./listFit";

describe("listFitSteps", () => {
  it.each([3, 2])("%i columns: smaller type down to the floor, then one column fewer, down to one", (columns) => {
    const steps = listFitSteps(columns);
    expect(steps[0]).toEqual({ type: 1, columns });
    expect(steps.at(-1)).toEqual({ type: S140_TYPE_FLOOR, columns: 1 });
    for (let i = 1; i < steps.length; i++) {
      const [a, b] = [steps[i - 1], steps[i]];
      // Each step gives a name more room: smaller type in as many columns, or the full type in fewer.
      if (b.columns === a.columns) expect(b.type).toBeLessThan(a.type);
      else expect(b).toEqual({ type: 1, columns: a.columns - 1 });
    }
    expect(Math.min(...steps.map((s) => s.type))).toBe(S140_TYPE_FLOOR);
  });
});
