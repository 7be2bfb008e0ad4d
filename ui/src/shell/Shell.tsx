import { lazy, Suspense, useCallback, useEffect, useState, type ComponentType } from "react";
import { api } from "../bridge/api";
import { useBackendState, useSaveState } from "../data/hooks";
import { TodayScreen } from "../screens/today/TodayScreen";
import type { Go, ScreenId } from "./navigation";
import { ScreenBoundary } from "./ScreenBoundary";
import { Sidebar } from "./Sidebar";

// A screen whose code is not part of the start. It is read once the shell is
// on screen (`read`); from then on the screen opens at once, and before then
// it shows when its code arrives.
function later<P extends object>(load: () => Promise<ComponentType<P>>) {
  let ready: ComponentType<P> | undefined;
  const read = () => load().then((c) => (ready = c));
  const Pending = lazy(() => read().then((c) => ({ default: c })));
  function Screen(props: P) {
    const Ready = ready;
    return Ready ? <Ready {...props} /> : <Pending {...props} />;
  }
  return Object.assign(Screen, { read });
}

const WeekBoard = later(() => import("../screens/planning/WeekBoard").then((m) => m.WeekBoard));
const PeopleScreen = later(() => import("../screens/people/PeopleScreen").then((m) => m.PeopleScreen));
const PublicationsScreen = later(() => import("../screens/publications/PublicationsScreen").then((m) => m.PublicationsScreen));
const SharingScreen = later(() => import("../screens/sharing/SharingScreen").then((m) => m.SharingScreen));
const PrintScreen = later(() => import("../screens/print/PrintScreen").then((m) => m.PrintScreen));
const SettingsScreen = later(() => import("../screens/settings/SettingsScreen").then((m) => m.SettingsScreen));
const laterScreens = [WeekBoard, PeopleScreen, PublicationsScreen, SharingScreen, PrintScreen, SettingsScreen];

export function Shell() {
  const [screen, setScreen] = useState<ScreenId>("today");
  const [planningWeek, setPlanningWeek] = useState<string | undefined>(undefined);
  const [auto, setAuto] = useBackendState(api.auto.state, api.auto.onState);
  const [sync] = useBackendState(api.sync.status, api.sync.onStatus);
  const save = useSaveState();

  // The other screens' code is read after the first frame.
  useEffect(() => {
    const timer = setTimeout(() => {
      for (const screen of laterScreens) screen.read().catch(() => {});
    }, 0);
    return () => clearTimeout(timer);
  }, []);

  const go = useCallback<Go>((id, week) => {
    if (week !== undefined) setPlanningWeek(week);
    setScreen(id);
  }, []);

  let content;
  switch (screen) {
    case "today":
      content = <TodayScreen go={go} auto={auto} sync={sync} />;
      break;
    case "planning":
      content = <WeekBoard initialWeek={planningWeek} />;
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
      <main className="scroll-thin print-area min-w-0 flex-1 overflow-y-auto" data-screen={screen}>
        <ScreenBoundary key={screen}>
          <Suspense fallback={null}>{content}</Suspense>
        </ScreenBoundary>
      </main>
    </div>
  );
}
