import { Button } from "../../kit/Button";

export function EventBanner({ event, onRestore }: { event: string; onRestore: () => void }) {
  return (
    <div className="rounded-xl border border-dashed border-line bg-card/60 p-5" data-event-banner>
      <div className="font-display text-[16px] font-semibold">{event}</div>
      <p className="mt-1 text-[13px] text-muted">Pas de réunion d’assemblée cette semaine. Seuls les services restent à prévoir.</p>
      <Button variant="ghost" size="sm" className="mt-2 -ml-2.5" onClick={onRestore}>
        Rétablir les réunions
      </Button>
    </div>
  );
}
