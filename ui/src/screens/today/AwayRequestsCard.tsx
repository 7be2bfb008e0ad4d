import { useEffect, useMemo, useState } from "react";
import { Smartphone } from "lucide-react";
import { useAssignments, useMap, usePeople, usePrograms, useSettings } from "../../data/hooks";
import type { Person } from "../../data/schema";
import { longDate, toIsoDate } from "../../domain/dates";
import { countClashes } from "../../domain/print/readers";
import { meetingLabels, personName } from "../../domain/vocabulary";
import { Card } from "../../kit/Card";
import { decidedRequests } from "../../relay/relay";
import type { AwayRequest } from "../../relay/feed";
import { AwayRequestRow, type AwayRequestRowProps } from "./AwayRequestRow";

const fortnight = 1_209_600_000;

/** Rows drawn at once; the rest follow a batch per turn of the page's loop, so that a long list never holds it. */
const batch = 50;

function own<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

/** The absence requests sent from phones: pending ones to decide, recent ones for the record. */
export function AwayRequestsCard() {
  const stored = useMap<AwayRequest>("requests");
  const decisions = useMap("decisions");
  const people = usePeople();
  const settings = useSettings();
  const programs = usePrograms();
  const assignments = useAssignments();
  const today = toIsoDate(Date.now());
  // Worked out once per change of the document, not at every drawing.
  const rows = useMemo(() => {
    const requests = decidedRequests(stored, decisions);
    const snapshot = { settings, people, programs, assignments, requests };
    const now = Date.now();
    return Object.entries(requests)
      .filter(([, r]) => r && typeof r.to === "string" && r.to >= today && (r.status === "pending" || r.receivedAt > now - fortnight))
      .sort(([, a], [, b]) => {
        const pa = a.status === "pending" ? 0 : 1;
        const pb = b.status === "pending" ? 0 : 1;
        return pa !== pb ? pa - pb : Number(b.receivedAt) - Number(a.receivedAt);
      })
      .map(([id, r]): AwayRequestRowProps => {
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
        return { id, who, dates, receivedAt: r.receivedAt, status: r.status, clashes };
      });
  }, [stored, decisions, people, settings, programs, assignments, today]);
  const [drawn, setDrawn] = useState(batch);
  useEffect(() => {
    if (drawn >= rows.length) return;
    const timer = setTimeout(() => setDrawn((n) => n + batch), 0);
    return () => clearTimeout(timer);
  }, [drawn, rows.length]);
  if (rows.length === 0) return null;

  return (
    <Card className="px-5 py-4" data-testid="away-requests-card">
      <h2 className="flex items-center text-[14px] font-semibold">
        <Smartphone size={15} aria-hidden="true" /> Absences envoyées depuis l’app
      </h2>
      <div className="mt-3 flex flex-col gap-2">
        {rows.slice(0, drawn).map((row) => (
          <AwayRequestRow key={row.id} {...row} />
        ))}
      </div>
    </Card>
  );
}
