// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseGender } from "./gender";

describe("parseGender", () => {
  it.each([
    ["Sœur", "F"], ["soeur", "F"], ["F", "F"], ["femme", "F"], ["Hermana", "F"], ["Sister", "F"], ["w", "F"],
    ["Weiblich", "F"], ["Irmã", "F"], ["Mujer", "F"], ["Féminin", "F"], ["sis.", "F"],
    ["H", "M"], ["Frère", "M"], ["Bruder", "M"], ["m", "M"], ["Männlich", "M"], ["Varón", "M"], ["Irmão", "M"],
    ["brother", "M"], ["Homme adulte", "M"], ["M.", "M"],
    ["Mme", undefined], ["", undefined], ["x", undefined], ["Fr", undefined], ["Manon", undefined], ["?", undefined],
  ])("%j gives %s", (text, expected) => {
    expect(parseGender(text)).toBe(expected);
  });
});
