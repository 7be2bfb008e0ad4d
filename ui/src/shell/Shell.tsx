import { lazy, startTransition, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type ComponentType } from "react";
import { api } from "../bridge/api";
import { useBackendState, useSaveState } from "../data/hooks";
import { fetchesItself } from "../domain/publications";
import { TodayScreen } from "../screens/today/TodayScreen";
import type { Go, ScreenId } from "./navigation";
import { ScreenBoundary } from "./ScreenBoundary";
import { Sidebar } from "./Sidebar";
import { MergeNotices } from "./MergeNotices";
import { StartNotice } from "./StartNotice";

// A screen whose code is not part of the start. It is read once the shell is
// on screen (`read`); from then on the screen opens at once, and before then
// the screen shown stays until the code arrives. Each opening keeps the kind
// it started with: a screen drawn through the wait that became the loaded one
// on the next redraw would start again, its open dialog and its state lost.
function later<P extends object>(load: () => Promise<ComponentType<P>>) {
  let ready: ComponentType<P> | undefined;
  const read = () => load().then((c) => (ready = c));
  const Pending = lazy(() => read().then((c) => ({ default: c })));
  function Screen(props: P) {
    const [Shown] = useState<ComponentType<P>>(() => ready ?? Pending);
    return <Shown {...props} />;
  }
  return Object.assign(Screen, { read, ready: () => ready !== undefined });
}

const WeekBoard = later(() => import("../screens/planning/WeekBoard").then((m) => m.WeekBoard));
const PeopleScreen = later(() => import("../screens/people/PeopleScreen").then((m) => m.PeopleScreen));
const PublicationsScreen = later(() => import("../screens/publications/PublicationsScreen").then((m) => m.PublicationsScreen));
const SharingScreen = later(() => import("../screens/sharing/SharingScreen").then((m) => m.SharingScreen));
const PrintScreen = later(() => import("../screens/print/PrintScreen").then((m) => m.PrintScreen));
const SettingsScreen = later(() => import("../screens/settings/SettingsScreen").then((m) => m.SettingsScreen));
const laterScreens: Partial<Record<ScreenId, { read: () => Promise<unknown>; ready: () => boolean }>> = {
  planning: WeekBoard,
  people: PeopleScreen,
  publications: PublicationsScreen,
  sharing: SharingScreen,
  print: PrintScreen,
  settings: SettingsScreen,
};

export function Shell() {
  const [screen, setScreen] = useState<ScreenId>("today");
  const [planningWeek, setPlanningWeek] = useState<string | undefined>(undefined);
  const [auto, setAuto] = useBackendState(api.auto.state, api.auto.onState);
  const [sync] = useBackendState(api.sync.status, api.sync.onStatus);
  const save = useSaveState();

  const main = useRef<HTMLElement>(null);

  // The other screens' code is read once the first frame is drawn, so that it
  // is there before a first click without holding that frame back.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        for (const screen of Object.values(laterScreens)) screen.read().catch(() => {});
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

  // A screen whose code is still on its way opens in a transition, which
  // keeps the current screen drawn instead of an empty page until it arrives.
  const go = useCallback<Go>((id, week) => {
    const open = () => {
      if (week !== undefined) setPlanningWeek(week);
      setScreen(id);
    };
    if (laterScreens[id]?.ready() === false) startTransition(open);
    else open();
  }, []);

  // Screens share one scrolling area: each opens at its top.
  useLayoutEffect(() => {
    if (main.current) main.current.scrollTop = 0;
  }, [screen]);

  let content;
  switch (screen) {
    case "today":
      content = <TodayScreen go={go} auto={auto} sync={sync} />;
      break;
    case "planning":
      content = <WeekBoard initialWeek={planningWeek} checks={fetchesItself(auto)} />;
      break;
    case "people":
      content = <PeopleScreen />;
      break;
    case "publications":
      content = <PublicationsScreen state={auto} onState={setAuto} />;
      break;
    case "sharing":
      content = <SharingScreen status={sync} />;
      break;
    case "print":
      content = <PrintScreen />;
      break;
    case "settings":
      content = <SettingsScreen />;
      break;
  }

  return (
    <div className="flex h-full">
      <Sidebar current={screen} go={go} auto={auto} sync={sync} save={save} />
      <main ref={main} className="scroll-thin print-area min-w-0 flex-1 overflow-y-auto" data-screen={screen}>
        {/* Above the screen's own boundary, so that a transition keeps the
            screen shown while the next one's code arrives. */}
        <Suspense fallback={null}>
          <ScreenBoundary key={screen}>{content}</ScreenBoundary>
        </Suspense>
      </main>
      <MergeNotices />
      <StartNotice />
    </div>
  );
}
