import { Users } from "lucide-react";
import { Button } from "../../kit/Button";

export function FirstStepsCard({ addPeople }: { addPeople: () => void }) {
  return (
    <div data-testid="first-steps" className="rounded-xl border border-dashed border-faint/50 px-6 py-5">
      <h2 className="flex items-center gap-2 text-[15px] font-semibold">
        <Users size={16} className="text-muted" aria-hidden="true" />
        Pour commencer
      </h2>
      <p className="mt-1.5 text-[13px] text-muted">
        Ajoutez les membres et ce qu’ils peuvent faire, puis laissez TVL proposer les attributions.
      </p>
      <Button variant="primary" size="sm" className="mt-3" onClick={addPeople}>
        Ajouter des personnes
      </Button>
    </div>
  );
}
