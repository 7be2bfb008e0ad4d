import { optList, type Away } from "../../data/schema";
import { EditorSection } from "./EditorSection";
import { AwayForm } from "./AwayForm";
import { AwayList } from "./AwayList";
import type { TabProps } from "./editorProps";
import { familyMembers } from "../../domain/people/personDraft";

export interface AvailabilityTabProps extends TabProps {
  addToFamily: boolean;
  setAddToFamily: (on: boolean) => void;
  onAddAway: (away: Away) => void;
}

export function AvailabilityTab({ draft, set, people, addToFamily, setAddToFamily, onAddAway }: AvailabilityTabProps) {
  const members = draft.familyHead === true ? familyMembers(people, draft.familyId, draft.id) : [];
  return (
    <EditorSection
      title="Absences et vacances"
      hint="Pendant ces dates, personne ne lui propose de partie et le planning le signale. Avec l’app TVL, il les déclare lui-même."
    >
      <AwayList away={optList(draft.away)} onChange={(away) => set("away", away)} />
      <AwayForm onAdd={onAddAway} />
      {members.length > 0 && (
        <label className="mt-3 flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={addToFamily} onChange={(e) => setAddToFamily(e.target.checked)} />
          {`Ajouter aussi aux membres de la famille (${members.map((m) => m.firstName).join(", ")})`}
        </label>
      )}
    </EditorSection>
  );
}
