import { useMemo, useState } from "react";
import { Field } from "../../kit/Field";
import { Modal } from "../../kit/Modal";
import { Select } from "../../kit/Select";
import { optList, type Away, type Person } from "../../data/schema";
import { actions } from "../../data/store";
import { wholeEntries } from "../../domain/people/personDraft";
import { personName } from "../../domain/vocabulary";
import { awayOf, awayProblem, awayTyped, emptyAway } from "../../domain/people/entryForms";
import { useHeldForm } from "../../kit/useHeldForm";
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
  // The absence typed, until added or the dialog closed.
  const [entry, setEntry] = useState(emptyAway);
  const [flagged, setFlagged] = useState(false);

  // Each change writes the stored record as it is now, with only its absences replaced.
  const saveAway = (id: string, change: (away: Away[]) => Away[]) => {
    actions.updatePerson(id, (stored) => ({ away: change([...optList(stored.away)]) }));
  };

  const typed = open && chosen !== undefined && awayTyped(entry);
  const problem = awayProblem(entry);
  const add = () => {
    if (!chosen || problem !== null) return;
    saveAway(chosen.id, (away) => [...away, awayOf(entry)]);
    setEntry(emptyAway);
    setFlagged(false);
  };
  const close = () => {
    setEntry(emptyAway);
    setFlagged(false);
    onClose();
  };
  useHeldForm("away", typed, add, { problem, show: () => setFlagged(true), who: () => (chosen ? personName(chosen) : "") });

  return (
    <Modal open={open} onClose={close} typed={typed} title="Déclarer une absence" width={560}>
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
            <AwayForm entry={entry} onEntry={setEntry} onAdd={add} problem={flagged && typed ? problem : null} />
          </div>
        )}
      </div>
    </Modal>
  );
}
