// @vitest-environment node
import { describe, expect, it } from "vitest";
import { agree, counted } from "./plural";

describe("counted texts", () => {
  it.each([
    [0, "partie", undefined, "0 partie"],
    [1, "partie", undefined, "1 partie"],
    [3, "partie", undefined, "3 parties"],
    [0, "mise", undefined, "0 mise"],
    [2, "mise", undefined, "2 mises"],
    [-2, "jour", undefined, "-2 jours"],
    [2, "travail", "travaux", "2 travaux"],
  ])("%i %s", (n, word, pluralForm, text) => {
    expect(counted(n, word, pluralForm)).toBe(text);
  });

  it("agrees the words that follow the count", () => {
    expect(`${counted(1, "partie")} encore ${agree(1, "libre")}`).toBe("1 partie encore libre");
    expect(`${counted(5, "semaine")} ${agree(5, "importée")}`).toBe("5 semaines importées");
  });
});
