import { useState } from "react";
import { api } from "../../bridge/api";
import type { AppInfo, Identity } from "../../bridge/types";
import { deviceNameIdentity, userNameIdentity } from "../../domain/settingsForm";
import { Card } from "../../kit/Card";
import { AppearanceChoice } from "./AppearanceChoice";
import { IdentityField } from "./IdentityField";

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function DeviceCard({ info }: { info: AppInfo | undefined }) {
  // Why the last name sent was not written; the next one written clears it.
  const [error, setError] = useState<string | null>(null);
  const send = (identity: Identity | undefined): Promise<unknown> | undefined => {
    if (!identity) return undefined;
    return api.app.setIdentity(identity).then(
      () => setError(null),
      (e: unknown) => setError(errorText(e)),
    );
  };
  return (
    <Card className="flex flex-col gap-4 px-6 py-5">
      <h2 className="text-[15px] font-semibold">Cet appareil</h2>
      {info && (
        <>
          <IdentityField
            label="Votre nom"
            hint="Affiché aux autres appareils de l’espace partagé."
            initial={info.userName ?? ""}
            testId="user-name"
            onLeave={(text) => send(userNameIdentity(text))}
          />
          <IdentityField
            label="Nom de l’appareil"
            initial={info.deviceName ?? ""}
            testId="device-name"
            onLeave={(text) => send(deviceNameIdentity(text))}
          />
          {error !== null && (
            <p role="alert" data-testid="identity-error" className="rounded-lg bg-danger-soft px-4 py-2.5 text-[13px] text-danger">
              {error}
            </p>
          )}
        </>
      )}
      <AppearanceChoice />
    </Card>
  );
}
