import { useState } from "react";
import { Archive, Download, FolderOpen } from "lucide-react";
import { api } from "../../bridge/api";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { useExport } from "../../kit/useExport";
import { restoreText } from "./restoreText";

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function BackupsCard() {
  const exporting = useExport(api.app.exportBackup);
  const lastPath = exporting.path;
  // The text of the last command that failed; a failure would otherwise pass unseen.
  const [otherError, setOtherError] = useState<string | undefined>(undefined);
  const error = exporting.error ?? otherError;
  const setError = (text: string | undefined) => {
    exporting.clearError();
    setOtherError(text);
  };

  // A restore merges a whole file: never twice from one click's double.
  const [restoring, setRestoring] = useState(false);
  const [restored, setRestored] = useState<string | undefined>(undefined);
  const restore = () => {
    if (restoring) return;
    setRestoring(true);
    setError(undefined);
    setRestored(undefined);
    api.app.restoreBackup().then(
      (counts) => {
        setRestoring(false);
        // False: the choice was cancelled.
        if (counts) setRestored(restoreText(counts));
      },
      (e) => {
        setRestoring(false);
        setError(errorText(e));
      },
    );
  };

  const run = (call: () => Promise<unknown>, onDone?: (value: unknown) => void) => () => {
    setError(undefined);
    call().then(
      (value) => onDone?.(value),
      (e) => setError(errorText(e)),
    );
  };

  return (
    <Card className="px-6 py-5 lg:col-span-2">
      <h2 className="text-[15px] font-semibold">Sauvegardes</h2>
      <p className="mt-1.5 max-w-3xl text-[13px] text-muted">
        À chaque fermeture, TVL garde une copie datée des 20 dernières versions sur cet appareil. « Exporter une
        sauvegarde » en fait une copie complète où vous voulez (clé USB, dossier en ligne) : gardez-la en lieu sûr, elle
        contient les données personnelles de l’assemblée en clair. Restaurer fusionne une sauvegarde avec les données
        actuelles, sans rien effacer.
      </p>
      <div className="mt-4 flex flex-wrap gap-2">
        <Button
          variant="primary"
          size="sm"
          icon={<Download size={14} aria-hidden="true" />}
          disabled={exporting.busy}
          onClick={() => {
            setError(undefined);
            exporting.run();
          }}
        >
          Exporter une sauvegarde
        </Button>
        <Button size="sm" icon={<FolderOpen size={14} aria-hidden="true" />} onClick={run(api.app.openBackups)}>
          Ouvrir le dossier
        </Button>
        <Button size="sm" icon={<Archive size={14} aria-hidden="true" />} disabled={restoring} onClick={restore}>
          Restaurer une sauvegarde
        </Button>
      </div>
      {lastPath !== undefined && (
        <div data-testid="backup-path" className="mt-3 text-[13px] text-ok">
          Sauvegarde enregistrée :{" "}
          <button
            type="button"
            className="underline"
            onClick={() => {
              api.app.showItem(lastPath).catch((e) => setError(errorText(e)));
            }}
          >
            {lastPath}
          </button>
        </div>
      )}
      {restored !== undefined && (
        <div role="status" data-testid="backup-restored" className="mt-3 text-[13px] text-ok">
          {restored}
        </div>
      )}
      {error !== undefined && (
        <div role="alert" data-testid="backup-error" className="mt-3 text-[13px] text-danger">
          {error}
        </div>
      )}
    </Card>
  );
}
