// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { detectDateOrder, parseDate, ymd } from "./importDates";

describe("parseDate", () => {
  it.each([
    ["1990-03-04", "dmy", "1990-03-04"], ["1990/3/4", "mdy", "1990-03-04"], ["1990.03.04 12:30", "dmy", "1990-03-04"],
    ["1990-03-04T00:00:00Z", "dmy", "1990-03-04"],
    ["03/04/1990", "dmy", "1990-04-03"], ["03/04/1990", "mdy", "1990-03-04"], ["25.12.1985", "dmy", "1985-12-25"],
    ["1/2/85", "dmy", "1985-02-01"], ["01/02/30", "dmy", "2030-02-01"], ["01/02/31", "dmy", "1931-02-01"],
    ["31/02/2000", "dmy", "2000-02-31"], ["1990", "dmy", "1990-01-01"], ["32874", "dmy", "1990-01-01"],
    ["32874.75", "dmy", "1990-01-01"], ["  2001-1-9  ", "dmy", "2001-01-09"],
    ["", "dmy", undefined], ["13/13/1990", "dmy", undefined], ["0/5/1990", "dmy", undefined], ["1990-13-01", "dmy", undefined],
    ["n/a", "dmy", undefined], ["bientôt", "dmy", undefined], ["123456", "dmy", undefined],
    // Only four-digit years: a three-digit year is no date, and neither is a year the engine guesses.
    ["1/2/985", "dmy", undefined], ["March 3, 90", "dmy", undefined], ["0990", "dmy", undefined],
    ["March 3, 1990", "dmy", "1990-03-03"], ["3 March 1990", "dmy", "1990-03-03"], ["Sat, 03 Mar 1990 00:00:00 GMT", "dmy", "1990-03-03"],
    ["Sat Mar 03 1990 00:30:00 GMT+0100 (heure normale d’Europe centrale)", "dmy", "1990-03-03"],
    ["Mar 3 1990 23:30 -0500", "dmy", "1990-03-03"],
  ] as const)("%j (%s) gives %s", (text, order, expected) => {
    expect(parseDate(text, order)).toBe(expected);
  });

  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([["Europe/Paris", -60], ["Pacific/Kiritimati", -840], ["America/Los_Angeles", 480], ["Pacific/Pago_Pago", 660], ["UTC", 0]])(
    "a text the engine reads names the same day in %s",
    (tz, offset) => {
      vi.stubEnv("TZ", tz);
      expect(new Date(2000, 0, 1).getTimezoneOffset()).toBe(offset);
      expect(parseDate("March 3, 1990")).toBe("1990-03-03");
      expect(parseDate("1 January 2000")).toBe("2000-01-01");
      expect(parseDate("December 31, 1999 23:59")).toBe("1999-12-31");
      expect(parseDate("Thu, 01 Jan 1970 00:00:00 GMT")).toBe("1970-01-01");
    },
  );

  it("never throws on what the engine cannot place in a calendar", () => {
    for (const text of ["Feb 30 2001", "275760-09-14", "99999", "+275761-01-01", "Invalid Date", "1e308", "-1"]) {
      expect(() => parseDate(text)).not.toThrow();
    }
    expect(parseDate("99999")).toBe("2173-10-13");
  });
});

describe("ymd", () => {
  it.each([
    [1990, 2, 31, "1990-02-31"], [2024, 12, 1, "2024-12-01"], [1990, 0, 1, undefined], [1990, 13, 1, undefined],
    [1990, 1, 0, undefined], [1990, 1, 32, undefined], [985, 1, 1, undefined], [10000, 1, 1, undefined],
  ])("(%i, %i, %i) gives %s", (y, m, d, expected) => expect(ymd(y, m, d)).toBe(expected));
});

describe("detectDateOrder", () => {
  it.each([
    [["03/04/1990", "25/12/1985"], "mdy", "dmy"],
    [["12/25/1985"], "dmy", "mdy"],
    [["", "1990-01-01", "03/04/1990"], "mdy", "mdy"],
    [["03/04/1990"], "dmy", "dmy"],
    [["nope", "4/30/90", "30/4/90"], "dmy", "mdy"],
    [[], "dmy", "dmy"],
  ] as const)("%j with fallback %s gives %s", (cells, fallback, expected) => {
    expect(detectDateOrder(cells, fallback)).toBe(expected);
  });
});
