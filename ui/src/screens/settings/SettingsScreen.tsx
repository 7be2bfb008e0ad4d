import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import type { AppInfo } from "../../bridge/types";
import { PageHeader } from "../../kit/PageHeader";
import { BackupsCard } from "./BackupsCard";
import { CongregationCard } from "./CongregationCard";
import { DeviceCard } from "./DeviceCard";
import { PhoneAppCard } from "./PhoneAppCard";

export function SettingsScreen() {
  const [info, setInfo] = useState<AppInfo | undefined>(undefined);
  useEffect(() => {
    let mounted = true;
    api.app.info().then(
      (answer) => {
        if (mounted) setInfo(answer);
      },
      () => {
        // The device fields and the version stay hidden.
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <>
      <PageHeader title="Réglages" />
      <div className="px-10 pb-10">
        <div className="grid max-w-5xl grid-cols-1 gap-5 lg:grid-cols-2">
          <CongregationCard />
          <DeviceCard info={info} />
          <PhoneAppCard />
          <BackupsCard />
        </div>
        {info && (
          <p data-testid="version-line" className="mt-6 text-[12px] text-faint">
            TVL · version {info.version}
          </p>
        )}
      </div>
    </>
  );
}
