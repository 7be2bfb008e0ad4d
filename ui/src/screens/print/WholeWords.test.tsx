import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { WholeWords } from "./WholeWords";

afterEach(cleanup);

describe("WholeWords", () => {
  it.each(["Maximilian-Alexander Krzyżanowski-Wiśniewski", "Anna Schulz / Eva Koch", "Krzyżanowski-Wiśniewski", ""])(
    "%j: the text as typed, a line break only between words",
    (text) => {
      const { container } = render(
        <p>
          <WholeWords text={text} />
        </p>,
      );
      // The same characters (no non-breaking hyphen or space put in): a PDF reader finds the name.
      expect(container.textContent).toBe(text);
      const words = Array.from(container.querySelectorAll("span.whitespace-nowrap"), (s) => s.textContent);
      expect(words).toEqual(text.split(" "));
    },
  );
});
