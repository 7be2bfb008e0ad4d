import { lazy, Suspense, useCallback, useState } from "react";
import { api } from "../bridge/api";
import { useBackendState, useSaveState } from "../data/hooks";
import { TodayScreen } from "../screens/today/TodayScreen";
import type { Go, ScreenId } from "./navigation";
import { ScreenBoundary } from "./ScreenBoundary";
import { Sidebar } from "./Sidebar";

// Only the home screen is part of the start; each other screen's code is read
// when it is first opened.
const WeekBoard = lazy(() => import("../screens/planning/WeekBoard").then((m) => ({ default: m.WeekBoard })));
const PeopleScreen = lazy(() => import("../screens/people/PeopleScreen").then((m) => ({ default: m.PeopleScreen })));
const PublicationsScreen = lazy(() =>
  import("../screens/publications/PublicationsScreen").then((m) => ({ default: m.PublicationsScreen })),
);
const SharingScreen = lazy(() => import("../screens/sharing/SharingScreen").then((m) => ({ default: m.SharingScreen })));
const PrintScreen = lazy(() => import("../screens/print/PrintScreen").then((m) => ({ default: m.PrintScreen })));
const SettingsScreen = lazy(() => import("../screens/settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })));

export function Shell() {
  const [screen, setScreen] = useState<ScreenId>("today");
  const [planningWeek, setPlanningWeek] = useState<string | undefined>(undefined);
  const [auto, setAuto] = useBackendState(api.auto.state, api.auto.onState);
  const [sync] = useBackendState(api.sync.status, api.sync.onStatus);
  const save = useSaveState();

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
