// The appearance: "system", "light" or "dark" under the local-storage key
// "theme". It is the only value the interface keeps outside the document.

import { useSyncExternalStore } from "react";

export type Theme = "system" | "light" | "dark";

const STORAGE_KEY = "theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

function readStoredTheme(): string {
  try {
    return localStorage.getItem(STORAGE_KEY) ?? "system";
  } catch {
    return "system";
  }
}

// Any stored text is kept as is: a value other than the three counts as light.
let current: string = readStoredTheme();
const users = new Set<() => void>();

function systemIsDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** Puts the class dark on <html> exactly while the theme asks for it. */
export function applyTheme(): void {
  const dark = current === "dark" || (current === "system" && systemIsDark());
  document.documentElement.classList.toggle("dark", dark);
}

export function setTheme(value: Theme): void {
  try {
    localStorage.setItem(STORAGE_KEY, value);
  } catch {
    // Storage refused: the choice still holds for this page.
  }
  current = value;
  applyTheme();
  for (const fn of [...users]) fn();
}

export function useTheme(): [string, (value: Theme) => void] {
  const theme = useSyncExternalStore(
    (fn) => {
      users.add(fn);
      return () => users.delete(fn);
    },
    () => current,
  );
  return [theme, setTheme];
}

let started = false;

/** Applies the stored theme and follows the system's colour scheme from now on. */
export function startTheme(): void {
  current = readStoredTheme();
  applyTheme();
  if (started || typeof window.matchMedia !== "function") return;
  started = true;
  window.matchMedia(DARK_QUERY).addEventListener("change", applyTheme);
}
