import { memo } from "react";
import { Check, X } from "lucide-react";
import { relativeTime } from "../../domain/dates";
import { Badge } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { decideAwayRequest } from "../../relay";

export interface AwayRequestRowProps {
  id: string;
  who: string;
  dates: string;
  receivedAt: number;
  status: string;
  clashes: number;
}

/** One request of the card; drawn again only when one of its own texts changes. */
export const AwayRequestRow = memo(function AwayRequestRow({ id, who, dates, receivedAt, status, clashes }: AwayRequestRowProps) {
  const s = clashes > 1 ? "s" : "";
  return (
    <div className="rounded-lg border border-line px-3 py-2.5" data-testid="away-request">
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="text-[13px] font-medium">{who}</div>
          <div className="text-[12.5px] text-muted">{dates}</div>
          <div className="text-[12px] text-faint">reçue {relativeTime(receivedAt)}</div>
        </div>
        {status === "pending" ? (
          <Badge tone="warn">À valider</Badge>
        ) : status === "applied" ? (
          <Badge tone="ok">Notée</Badge>
        ) : (
          <Badge>Refusée</Badge>
        )}
      </div>
      {clashes > 0 && (
        <p className="mt-1 text-[12.5px] text-danger">
          {clashes} partie{s} déjà attribuée{s} à remplacer
        </p>
      )}
      {status === "pending" && (
        <div className="mt-2 flex gap-2">
          <Button size="sm" variant="primary" icon={<Check size={14} aria-hidden="true" />} onClick={() => decideAwayRequest(id, true)}>
            Noter l’absence
          </Button>
          <Button size="sm" variant="ghost" icon={<X size={14} aria-hidden="true" />} onClick={() => decideAwayRequest(id, false)}>
            Refuser
          </Button>
        </div>
      )}
    </div>
  );
});
