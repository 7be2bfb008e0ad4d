import { ArrowRight, Share2 } from "lucide-react";
import type { SyncStatus } from "../../bridge/types";
import { sharingLine } from "../../domain/home";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";

export function SharingCard({ status, manage }: { status: SyncStatus | undefined; manage: () => void }) {
  return (
    <Card data-testid="sharing" className="px-6 py-5">
      <h2 className="flex items-center gap-2 text-[15px] font-semibold">
        <Share2 size={16} className="text-muted" aria-hidden="true" />
        Partage
      </h2>
      <p data-testid="sharing-line" className="mt-1.5 text-[13px] text-muted">
        {sharingLine(status)}
      </p>
      <Button variant="ghost" size="sm" className="mt-3 -ml-2.5" onClick={manage}>
        {status?.configured ? "Gérer" : "Configurer"} <ArrowRight size={14} aria-hidden="true" />
      </Button>
    </Card>
  );
}
