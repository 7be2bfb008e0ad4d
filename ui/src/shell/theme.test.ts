import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

let systemDark = false;
const changeListeners: (() => void)[] = [];

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  document.documentElement.className = "";
  systemDark = false;
  changeListeners.length = 0;
  window.matchMedia = ((query: string) => ({
    get matches() {
      return query === "(prefers-color-scheme: dark)" && systemDark;
    },
    addEventListener: (_: string, fn: () => void) => changeListeners.push(fn),
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
});

afterEach(() => {
  localStorage.clear();
});

const isDark = () => document.documentElement.classList.contains("dark");

describe("theme", () => {
  it.each([
    [null, false, false],
    [null, true, true],
    ["system", true, true],
    ["light", true, false],
    ["dark", false, true],
    ["sepia", true, false],
  ])("stored %j with a dark system %s → dark %s", async (stored, system, dark) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    systemDark = system;
    const { startTheme } = await import("./theme");
    startTheme();
    expect(isDark()).toBe(dark);
  });

  it("follows the system while on system, and stops following once light", async () => {
    const { startTheme, setTheme } = await import("./theme");
    startTheme();
    expect(isDark()).toBe(false);
    systemDark = true;
    changeListeners.forEach((fn) => fn());
    expect(isDark()).toBe(true);
    setTheme("light");
    expect(localStorage.getItem("theme")).toBe("light");
    expect(isDark()).toBe(false);
    changeListeners.forEach((fn) => fn());
    expect(isDark()).toBe(false);
    setTheme("dark");
    expect(isDark()).toBe(true);
  });
});
