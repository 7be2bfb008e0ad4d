import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Select } from "../../kit/Select";
import { AWAY_NOTE_CHARS } from "../../domain/valueBound";
import { canAddAway } from "../../domain/people/personDraft";
import type { AwayEntry } from "../../domain/people/entryForms";
import { meetingLabels, type MeetingScope } from "../../domain/vocabulary";
import { FormProblem } from "./FormProblem";
import type { EntryProps } from "./useEditorEntries";

/** The typed entry is its owner's: it outlives a tab that shows the form. */
export function AwayForm({ entry, onEntry, onAdd, problem }: EntryProps<AwayEntry>) {
  const { from, to, meetings, note } = entry;
  const edit = (patch: Partial<AwayEntry>) => onEntry({ ...entry, ...patch });
  return (
    <div className="mt-3 grid grid-cols-2 gap-2" data-away-form>
      <Field label="Du">
        <Input type="date" value={from} onChange={(e) => edit({ from: e.target.value })} />
      </Field>
      <Field label="Au">
        <Input type="date" value={to} min={from || undefined} onChange={(e) => edit({ to: e.target.value })} />
      </Field>
      <Field label="Réunions">
        <Select value={meetings} onChange={(e) => edit({ meetings: e.target.value as MeetingScope })}>
          {(Object.keys(meetingLabels) as MeetingScope[]).map((k) => (
            <option key={k} value={k}>
              {meetingLabels[k]}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Motif (facultatif)">
        <Input value={note} maxChars={AWAY_NOTE_CHARS} placeholder="Vacances, travail, santé…" onChange={(e) => edit({ note: e.target.value })} />
      </Field>
      <div className="col-span-2">
        <FormProblem text={problem} />
        <Button variant="primary" disabled={!canAddAway(from, to)} onClick={onAdd}>
          Ajouter l’absence
        </Button>
      </div>
    </div>
  );
}
