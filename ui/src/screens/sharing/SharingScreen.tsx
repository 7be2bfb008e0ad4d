import { RefreshCw } from "lucide-react";
import { useState } from "react";
import { api } from "../../bridge/api";
import type { SyncStatus } from "../../bridge/types";
import { useSettings } from "../../data/hooks";
import { Button } from "../../kit/Button";
import { PageHeader } from "../../kit/PageHeader";
import { SharingIntro } from "./SharingIntro";
import { SpaceDialog, type SpaceDialogMode } from "./SpaceDialog";
import { SpaceView } from "./SpaceView";

const subtitle =
  "Travaillez à plusieurs sans serveur : un dossier synchronisé que vous possédez déjà, et un chiffrement de bout en bout.";

export function SharingScreen({ status }: { status: SyncStatus | undefined }) {
  const [mode, setMode] = useState<SpaceDialogMode | undefined>(undefined);
  const settings = useSettings();
  // Until the status arrives the screen shows its header, not an empty page.
  if (!status) return <PageHeader title="Partage" subtitle={subtitle} />;
  return (
    <>
      <PageHeader
        title="Partage"
        subtitle={subtitle}
        actions={
          status.configured ? (
            <Button
              variant="primary"
              icon={<RefreshCw size={15} aria-hidden="true" />}
              disabled={typeof status.runningSince === "number"}
              onClick={() =>
                api.sync.now().then(
                  () => {},
                  () => {},
                )
              }
            >
              Synchroniser
            </Button>
          ) : undefined
        }
      />
      <div className="px-10 pb-10">
        {status.configured ? <SpaceView status={status} onOpen={setMode} /> : <SharingIntro onOpen={setMode} />}
      </div>
      {mode !== undefined && <SpaceDialog key={mode} mode={mode} defaultName={settings.name} onClose={() => setMode(undefined)} />}
    </>
  );
}
