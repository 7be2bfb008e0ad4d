import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { CloseChoice, HeldWork, Subscriber } from "../bridge/bridge";
import { defaultSettings, type Settings } from "../domain/vocabulary";
import { holdEdit, type HeldStage } from "../kit/heldEdits";
import type { Assignment, Person, Week } from "./schema";
import { mapSnapshot, saveState, subscribeDoc, subscribeSaveState } from "./store";
import type { SaveState, Snapshot } from "./replica";

/** A root map's snapshot; the component redraws when it is a new object. */
export function useMap<T = unknown>(name: string): Readonly<Record<string, T>> {
  return useSyncExternalStore(subscribeDoc, () => mapSnapshot(name)) as Readonly<Record<string, T>>;
}

export const usePeople = () => useMap<Person>("people");
export const usePrograms = () => useMap<Week>("programs");
export const useAssignments = () => useMap<Assignment>("assignments");

const meetingTimeKeys = ["midweekTime", "weekendTime"] as const;

export function overlaySettings(stored: Snapshot): Settings {
  const settings = { ...defaultSettings, ...stored } as Settings;
  // A meeting always has a time: an emptied one (stored by older versions)
  // reads as the default, never as midnight on the printed schedule.
  for (const key of meetingTimeKeys) {
    const time: unknown = settings[key];
    if (typeof time !== "string" || time.trim() === "") settings[key] = defaultSettings[key];
  }
  return settings;
}

export function useSettings(): Settings {
  const stored = useMap("settings");
  return useMemo(() => overlaySettings(stored), [stored]);
}

const collator = new Intl.Collator("fr");

export function sortPeople(people: Readonly<Record<string, Person>>): Person[] {
  return Object.values(people).sort(
    (a, b) => collator.compare(a.lastName ?? "", b.lastName ?? "") || collator.compare(a.firstName ?? "", b.firstName ?? ""),
  );
}

export function useSortedPeople(): Person[] {
  const people = usePeople();
  return useMemo(() => sortPeople(people), [people]);
}

/** A state of the native side: the getter's answer, then every event's payload. */
export function useBackendState<T>(getter: () => Promise<T>, subscribe: Subscriber<T>): [T | undefined, (value: T | undefined) => void] {
  const [value, setValue] = useState<T | undefined>(undefined);
  useEffect(() => {
    let mounted = true;
    // An event is newer than the getter's answer, whichever arrives last.
    let gotEvent = false;
    getter().then(
      (result) => {
        if (mounted && !gotEvent) setValue(result);
      },
      () => {
        // Stays empty until the first event.
      },
    );
    const unsubscribe = subscribe((payload) => {
      gotEvent = true;
      setValue(payload);
    });
    return () => {
      mounted = false;
      unsubscribe();
    };
    // The getter and subscriber are fixed bridge keys: subscribe once.
  }, []);
  return [value, setValue];
}

/** Whether local changes are waiting to be stored by the native side. */
export function useSaveState(): SaveState {
  return useSyncExternalStore(subscribeSaveState, saveState);
}

/** What a held edit adds when what it holds may not be writable as it is. */
export interface HeldCheck {
  /** Whether it cannot be written as it is under this choice; see HeldEdit. */
  blocked?: (choice: CloseChoice) => boolean;
  /** Shows the form with what keeps it from being written. */
  show?: () => void;
  /** Whose work it is, named at the next start. */
  who?: () => string;
  /** Whether it holds typed work not recorded yet; `asks` when not given. */
  holds?: () => boolean;
}

/**
 * While mounted, the window's close first runs `commit`, the latest one given.
 * Fields use the kit's `onLeave`; this is for what holds them (a dialog whose
 * own button writes). While `asks` says so, the close asks the user before
 * `commit` runs.
 */
export function useHeldEdit(
  commit: (choice: CloseChoice) => unknown,
  stage: HeldStage = "form",
  asks?: () => boolean,
  work?: HeldWork,
  check?: HeldCheck,
): void {
  const edit = useRef(commit);
  const ask = useRef(asks);
  const checks = useRef(check);
  useLayoutEffect(() => {
    edit.current = commit;
    ask.current = asks;
    checks.current = check;
  });
  useEffect(
    () =>
      holdEdit(
        {
          current: (choice) => edit.current(choice),
          asks: () => ask.current?.() ?? false,
          work,
          blocked: (choice) => checks.current?.blocked?.(choice) ?? false,
          show: () => checks.current?.show?.(),
          who: () => checks.current?.who?.() ?? "",
          holds: () => checks.current?.holds?.() ?? ask.current?.() ?? false,
        },
        stage,
      ),
    [stage, work],
  );
}
