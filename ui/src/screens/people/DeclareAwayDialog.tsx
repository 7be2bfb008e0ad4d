import { useMemo, useState } from "react";
import { Field } from "../../kit/Field";
import { Modal } from "../../kit/Modal";
import { Select } from "../../kit/Select";
import { optList, type Away, type Person } from "../../data/schema";
import { actions } from "../../data/store";
import { wholeEntries } from "../../domain/people/personDraft";
import { personName } from "../../domain/vocabulary";
import { AwayForm } from "./AwayForm";
import { AwayList } from "./AwayList";

const collator = new Intl.Collator();

export function DeclareAwayDialog({ open, people, onClose }: { open: boolean; people: readonly Person[]; onClose: () => void }) {
  // The choice stays between openings.
  const [chosenId, setChosenId] = useState("");
  const choices = useMemo(
    () => people.filter((p) => p.active === true).sort((a, b) => collator.compare(personName(a), personName(b))),
    [people],
  );
  const chosen = choices.find((p) => p.id === chosenId);

  // Each change writes the stored record as it is now, with only its absences replaced.
  const saveAway = (id: string, change: (away: Away[]) => Away[]) => {
    actions.updatePerson(id, (stored) => ({ away: change([...optList(stored.away)]) }));
  };

  return (
    <Modal open={open} onClose={onClose} title="Déclarer une absence" width={560}>
      <div className="p-5">
        <Field label="Qui ?">
          <Select value={chosen ? chosenId : ""} onChange={(e) => setChosenId(e.target.value)}>
            <option value="">Choisir une personne…</option>
            {choices.map((p) => (
              <option key={p.id} value={p.id}>
                {personName(p)}
              </option>
            ))}
          </Select>
        </Field>
        {chosen && (
          <div className="mt-4">
            <AwayList away={optList(chosen.away)} onChange={(away) => saveAway(chosen.id, (stored) => wholeEntries(away, stored))} />
            <AwayForm onAdd={(entry) => saveAway(chosen.id, (away) => [...away, entry])} />
          </div>
        )}
      </div>
    </Modal>
  );
}
