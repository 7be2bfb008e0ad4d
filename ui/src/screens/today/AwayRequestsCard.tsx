import { Check, Smartphone, X } from "lucide-react";
import { useAssignments, useMap, usePeople, usePrograms, useSettings } from "../../data/hooks";
import type { Person } from "../../data/schema";
import { longDate, relativeTime, toIsoDate } from "../../domain/dates";
import { countClashes } from "../../domain/print/readers";
import { meetingLabels, personName } from "../../domain/vocabulary";
import { Badge } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { decideAwayRequest } from "../../relay";
import { decidedRequests } from "../../relay/relay";
import type { AwayRequest } from "../../relay/feed";

const fortnight = 1_209_600_000;

function own<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

/** The absence requests sent from phones: pending ones to decide, recent ones for the record. */
export function AwayRequestsCard() {
  const requests = decidedRequests(useMap<AwayRequest>("requests"), useMap("decisions"));
  const people = usePeople();
  const settings = useSettings();
  const programs = usePrograms();
  const assignments = useAssignments();
  const snapshot = { settings, people, programs, assignments, requests };
  const now = Date.now();
  const today = toIsoDate(now);
  const listed = Object.entries(requests)
    .filter(([, r]) => r && typeof r.to === "string" && r.to >= today && (r.status === "pending" || r.receivedAt > now - fortnight))
    .sort(([, a], [, b]) => {
      const pa = a.status === "pending" ? 0 : 1;
      const pb = b.status === "pending" ? 0 : 1;
      return pa !== pb ? pa - pb : Number(b.receivedAt) - Number(a.receivedAt);
    });
  if (listed.length === 0) return null;

  return (
    <Card className="px-5 py-4" data-testid="away-requests-card">
      <h2 className="flex items-center text-[14px] font-semibold">
        <Smartphone size={15} aria-hidden="true" /> Absences envoyées depuis l’app
      </h2>
      <div className="mt-3 flex flex-col gap-2">
        {listed.map(([id, r]) => {
          const forIds = Array.isArray(r.for) ? r.for : [];
          const sender = own(people, r.sender) as Person | undefined;
          const who =
            forIds.length > 1
              ? `${forIds.map((p) => own(people, p)?.firstName ?? "?").join(", ")} (famille ${sender?.lastName ?? ""})`
              : personName(sender);
          let dates = `${longDate(r.from)} → ${longDate(r.to)}`;
          if (r.meetings && r.meetings !== "all") dates += ` · ${meetingLabels[r.meetings].toLowerCase()}`;
          if (r.note) dates += ` · ${r.note}`;
          const clashes = r.status !== "declined" ? countClashes(snapshot, forIds, r.from, r.to, r.meetings ?? "all") : 0;
          const s = clashes > 1 ? "s" : "";
          return (
            <div key={id} className="rounded-lg border border-line px-3 py-2.5" data-testid="away-request">
              <div className="flex items-start justify-between gap-3">
                <div className="min-w-0">
                  <div className="text-[13px] font-medium">{who}</div>
                  <div className="text-[12.5px] text-muted">{dates}</div>
                  <div className="text-[12px] text-faint">reçue {relativeTime(r.receivedAt)}</div>
                </div>
                {r.status === "pending" ? (
                  <Badge tone="warn">À valider</Badge>
                ) : r.status === "applied" ? (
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
              {r.status === "pending" && (
                <div className="mt-2 flex gap-2">
                  <Button
                    size="sm"
                    variant="primary"
                    icon={<Check size={14} aria-hidden="true" />}
                    onClick={() => decideAwayRequest(id, true)}
                  >
                    Noter l’absence
                  </Button>
                  <Button size="sm" variant="ghost" icon={<X size={14} aria-hidden="true" />} onClick={() => decideAwayRequest(id, false)}>
                    Refuser
                  </Button>
                </div>
              )}
            </div>
          );
        })}
      </div>
    </Card>
  );
}
