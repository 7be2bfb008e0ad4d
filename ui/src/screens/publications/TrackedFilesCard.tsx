import { FolderOpen } from "lucide-react";
import type { AutoState } from "../../bridge/types";
import { relativeTime } from "../../domain/dates";
import { canShowFile, fetchesItself, itemDetail, publicationTitles, sourceUnconfigured, sourceUnconfiguredText } from "../../domain/publications";
import { Badge } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { ImportStatusIcon } from "./ImportStatusIcon";

export interface TrackedFilesCardProps {
  state: AutoState;
  onOpenFolder: () => void;
  onShowFile: (path: string) => void;
}

export function TrackedFilesCard({ state, onOpenFolder, onShowFile }: TrackedFilesCardProps) {
  const { items, running, lastRun, nextRun } = state;
  // No check runs without the publications' address: no time to show.
  const checks = fetchesItself(state);
  let when = `Dernière vérification : ${relativeTime(lastRun)}`;
  if (nextRun && state.config.enabled) when += ` · prochaine ${relativeTime(nextRun)}`;
  return (
    <Card className="p-5" data-card="tracked">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-[15px] font-semibold">Fichiers suivis</h2>
          {checks && (
            <p className="mt-0.5 text-[12.5px] text-muted" data-testid="check-times">
              {when}
            </p>
          )}
        </div>
        <Button variant="ghost" size="sm" icon={<FolderOpen size={14} aria-hidden="true" />} onClick={onOpenFolder}>
          Ouvrir le dossier
        </Button>
      </div>
      {items.length === 0 ? (
        <p className="py-8 text-center text-[13px] text-muted" data-testid="items-empty">
          {running
            ? "Vérification en cours…"
            : sourceUnconfigured(state)
              ? sourceUnconfiguredText
              : "Cliquez sur « Vérifier maintenant » pour lancer la première vérification."}
        </p>
      ) : (
        <ul className="mt-3 divide-y divide-line">
          {items.map((item) => (
            <li
              key={`${item.pub}|${item.issue}|${item.format}`}
              className="flex items-center gap-3 py-2.5"
              data-item={`${item.pub}_${item.issue}_${item.format}`}
              data-status={item.status}
            >
              <ImportStatusIcon status={item.status} />
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2 text-[13.5px] font-medium">
                  {publicationTitles[item.pub] ?? item.pub}
                  <Badge>{item.format}</Badge>
                </div>
                <div className="text-[12.5px] break-words text-muted" data-testid="item-detail">
                  {itemDetail(item)}
                </div>
              </div>
              <span className="font-mono text-[12.5px] text-muted">{item.issue}</span>
              {canShowFile(item) && (
                <Button variant="ghost" size="sm" aria-label="Afficher le fichier" onClick={() => onShowFile(String(item.file))}>
                  <FolderOpen size={14} aria-hidden="true" />
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
