import { ArrowRight, Download } from "lucide-react";
import type { AutoState } from "../../bridge/types";
import { automationLine, itemTone, type PillTone } from "../../domain/home";
import { Badge, type BadgeTone } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";

const pillTones: Record<PillTone, BadgeTone> = { waiting: "neutral", error: "danger", ok: "ok" };

export function AutomationCard({ state, details }: { state: AutoState | undefined; details: () => void }) {
  const items = Array.isArray(state?.items) ? state.items.slice(0, 6) : [];
  return (
    <Card data-testid="automation" className="px-6 py-5">
      <h2 className="flex items-center gap-2 text-[15px] font-semibold">
        <Download size={16} className="text-muted" aria-hidden="true" />
        Automatisations
      </h2>
      <p data-testid="automation-line" className="mt-1.5 text-[13px] text-muted">
        {automationLine(state)}
      </p>
      {items.length > 0 && (
        <div className="mt-3 flex flex-wrap gap-1.5">
          {items.map((item, i) => {
            const tone = itemTone(item?.status);
            return (
              <Badge key={i} tone={pillTones[tone]} className={tone === "waiting" ? "font-mono text-faint" : "font-mono"}>
                {`${item?.pub ?? ""}_${item?.issue ?? ""}`}
              </Badge>
            );
          })}
        </div>
      )}
      <Button variant="ghost" size="sm" className="mt-3 -ml-2.5" onClick={details}>
        Détails <ArrowRight size={14} aria-hidden="true" />
      </Button>
    </Card>
  );
}
