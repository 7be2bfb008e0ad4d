import { CalendarCheck } from "lucide-react";
import type { ProgressSummary } from "../../domain/home";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { ProgressRing } from "./ProgressRing";
import { agree, counted } from "../../domain/plural";

export function ProgressCard({ summary, complete }: { summary: ProgressSummary; complete: () => void }) {
  return (
    <Card data-testid="progress" className="flex items-center gap-5 px-6 py-5">
      <ProgressRing value={summary.value}>
        <span data-testid="progress-percent" className="num text-[15px] font-semibold">
          {summary.percent}%
        </span>
      </ProgressRing>
      <div className="min-w-0">
        <div className="text-[15px] font-semibold">4 prochaines semaines</div>
        <div data-testid="progress-free" className="mt-0.5 text-[13px] text-muted">
          {`${counted(summary.free, "partie")} encore ${agree(summary.free, "libre")}`}
        </div>
        <Button size="sm" className="mt-2.5" icon={<CalendarCheck size={14} aria-hidden="true" />} onClick={complete}>
          Compléter
        </Button>
      </div>
    </Card>
  );
}
