import { optList } from "../../data/schema";
import type { AwayEntry } from "../../domain/people/entryForms";
import { EditorSection } from "./EditorSection";
import { AwayForm } from "./AwayForm";
import { AwayList } from "./AwayList";
import type { TabProps } from "./editorProps";
import { familyMembers } from "../../domain/people/personDraft";
import type { EntryProps } from "./useEditorEntries";

export interface AvailabilityTabProps extends TabProps {
  addToFamily: boolean;
  setAddToFamily: (on: boolean) => void;
  away: EntryProps<AwayEntry>;
}

export function AvailabilityTab({ draft, set, people, addToFamily, setAddToFamily, away }: AvailabilityTabProps) {
  const members = draft.familyHead === true ? familyMembers(people, draft.familyId, draft.id) : [];
  return (
    <EditorSection
      title="Absences et vacances"
      hint="Pendant ces dates, personne ne lui propose de partie et le planning le signale. Avec l’app TVL, il les déclare lui-même."
    >
      <AwayList away={optList(draft.away)} onChange={(away) => set("away", away)} />
      <AwayForm {...away} />
      {members.length > 0 && (
        <label className="mt-3 flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={addToFamily} onChange={(e) => setAddToFamily(e.target.checked)} />
          {`Ajouter aussi aux membres de la famille (${members.map((m) => m.firstName).join(", ")})`}
        </label>
      )}
    </EditorSection>
  );
}
