import { AlertTriangle, FolderOpen, KeyRound, LogOut, PackageOpen, Upload } from "lucide-react";
import { useState } from "react";
import { api } from "../../bridge/api";
import type { SyncStatus } from "../../bridge/types";
import { RUN_TICK_MS, relativeTime, sharingRunUnderWay, stalledSharingText } from "../../domain/dates";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { ExportNotice } from "../../kit/Notice";
import { useExport } from "../../kit/useExport";
import { useNow } from "../../kit/useNow";
import { DeviceRow } from "./DeviceRow";
import type { SpaceDialogMode } from "./SpaceDialog";
import { failureText } from "./passphrase";

/** Fire and forget: what changes comes back through the status. */
function fire(call: () => Promise<unknown>) {
  call().then(
    () => {},
    () => {},
  );
}

function lastComponent(folder: string): string {
  const cut = Math.max(folder.lastIndexOf("/"), folder.lastIndexOf("\\"));
  return folder.slice(cut + 1);
}

export function SpaceView({ status, onOpen }: { status: SyncStatus; onOpen: (mode: SpaceDialogMode) => void }) {
  const folder = status.folder ?? "";
  const exporting = useExport(api.sync.exportPackage);
  // A leave that this computer's settings could not record: still in the space.
  const [leaveError, setLeaveError] = useState<string | undefined>(undefined);
  const leave = () => {
    setLeaveError(undefined);
    api.sync.leave().then(
      () => {},
      (e: unknown) => setLeaveError(failureText(e)),
    );
  };
  const now = useNow(typeof status.runningSince === "number" ? RUN_TICK_MS : null);
  const stalled = stalledSharingText(status.runningSince, now);
  return (
    <div className="grid grid-cols-1 gap-5 xl:grid-cols-[1.4fr_1fr]">
      <div className="flex flex-col gap-5">
        {status.error !== null && status.error !== undefined && (
          <Card role="alert" className="flex items-start gap-3 border-danger/30 bg-danger-soft p-4 text-danger">
            <AlertTriangle size={17} aria-hidden="true" className="mt-0.5 shrink-0" />
            <div className="text-[13px]">{status.error}</div>
          </Card>
        )}
        {status.sharedIdentity === true && (
          <Card data-testid="shared-identity" className="flex items-start gap-3 border-apply/30 p-4 text-apply">
            <AlertTriangle size={17} aria-hidden="true" className="mt-0.5 shrink-0" />
            <div className="text-[13px]">
              Un autre ordinateur utilise l’identité de celui-ci : son dossier de données est une copie de celui de cet appareil. Leurs modifications
              se fusionnent quand même, mais ils ne figurent qu’une fois dans la liste. Pour les séparer, quittez l’espace sur l’un des deux, puis
              rejoignez-le : il recevra une nouvelle identité.
            </div>
          </Card>
        )}
        <Card>
          <div className="flex items-start justify-between gap-3 px-5 py-4">
            <div className="min-w-0">
              <div className="text-[15px] font-semibold">Espace « {status.name} »</div>
              <div data-testid="sync-times" className="text-[12.5px] text-muted">
                {stalled ??
                  (sharingRunUnderWay(status.runningSince)
                    ? "Synchronisation…"
                    : `Envoyé ${relativeTime(status.lastPush, now)} · reçu ${relativeTime(status.lastPull, now)}`)}
                {status.pending ? " · modifications en attente" : ""}
              </div>
            </div>
            <Button variant="ghost" size="sm" icon={<FolderOpen size={14} aria-hidden="true" />} onClick={() => fire(api.sync.openFolder)}>
              Ouvrir
            </Button>
          </div>
          {status.devices.map((d) => (
            <DeviceRow key={d.deviceId} device={d} />
          ))}
          <div className="truncate border-t border-line px-5 py-2.5 font-mono text-[11.5px] text-faint" title={folder}>
            {folder}
          </div>
        </Card>
      </div>
      <Card className="flex flex-col gap-4 p-5">
        <div>
          <h3 className="text-[14px] font-semibold">Inviter quelqu’un</h3>
          <p className="mt-1.5 text-[12.5px] text-muted">
            Partagez le dossier « {lastComponent(folder)} » avec lui depuis votre service (iCloud, Dropbox…), puis donnez-lui la phrase de passe de
            vive voix. Dans TVL, il choisit « Rejoindre un espace ».
          </p>
        </div>
        <hr className="border-line" />
        <div>
          <h3 className="text-[14px] font-semibold">Sans dossier partagé</h3>
          <p className="mt-1.5 text-[12.5px] text-muted">Échangez un paquet chiffré par clé USB ou e-mail. Il se fusionne comme le reste.</p>
          <div className="mt-3 flex gap-2">
            <Button size="sm" icon={<PackageOpen size={14} aria-hidden="true" />} disabled={exporting.busy} onClick={exporting.run}>
              Exporter
            </Button>
            <Button size="sm" icon={<Upload size={14} aria-hidden="true" />} onClick={() => fire(api.sync.importPackage)}>
              Importer
            </Button>
          </div>
          <ExportNotice run={exporting} saved="Paquet enregistré" className="mt-2 text-[12.5px]" data-testid="package-notice" />
        </div>
        <hr className="border-line" />
        <div className="flex flex-wrap gap-2">
          <Button size="sm" icon={<KeyRound size={14} aria-hidden="true" />} onClick={() => onOpen("rotate")}>
            Changer la phrase de passe
          </Button>
          <Button
            size="sm"
            variant="ghost"
            icon={<LogOut size={14} aria-hidden="true" />}
            onClick={() => {
              if (window.confirm("Quitter l’espace ? Vos données restent sur cet appareil.")) leave();
            }}
          >
            Quitter l’espace
          </Button>
        </div>
        {leaveError !== undefined && (
          <p role="alert" data-testid="leave-error" className="text-[12.5px] text-danger">
            {leaveError}
          </p>
        )}
        {status.keyProtected === false && (
          <p className="text-[12px] text-apply">
            Trousseau du système indisponible : la clé est stockée sans protection supplémentaire sur cet appareil.
          </p>
        )}
      </Card>
    </div>
  );
}
