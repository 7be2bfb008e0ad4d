import { api } from "../../bridge/api";
import type { AppInfo, Identity } from "../../bridge/types";
import { deviceNameIdentity, userNameIdentity } from "../../domain/settingsForm";
import { Card } from "../../kit/Card";
import { AppearanceChoice } from "./AppearanceChoice";
import { IdentityField } from "./IdentityField";

function send(identity: Identity | undefined): Promise<unknown> | undefined {
  if (!identity) return undefined;
  return api.app.setIdentity(identity).catch(() => {
    // Nothing to show: the names are a convenience of this computer.
  });
}

export function DeviceCard({ info }: { info: AppInfo | undefined }) {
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
        </>
      )}
      <AppearanceChoice />
    </Card>
  );
}
