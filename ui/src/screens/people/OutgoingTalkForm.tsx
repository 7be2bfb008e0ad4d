import { useId } from "react";
import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { canAddOutgoing } from "../../domain/people/personDraft";
import type { TalkEntry } from "../../domain/people/entryForms";
import { FormProblem } from "./FormProblem";
import type { EntryProps } from "./useEditorEntries";

/** The typed entry is the editor's: it outlives the tab. */
export function OutgoingTalkForm({ talks, entry, onEntry, onAdd, problem }: { talks: readonly number[] } & EntryProps<TalkEntry>) {
  const { date, congregation, talk } = entry;
  const edit = (patch: Partial<TalkEntry>) => onEntry({ ...entry, ...patch });
  const listId = useId();
  return (
    <div data-talk-form>
      <div className="mt-2 grid grid-cols-[150px_1fr_90px_auto] items-end gap-2">
        <Field label="Date">
          <Input type="date" value={date} onChange={(e) => edit({ date: e.target.value })} />
        </Field>
        <Field label="Assemblée">
          <Input value={congregation} placeholder="Villeurbanne" onChange={(e) => edit({ congregation: e.target.value })} />
        </Field>
        <Field label="N°">
          <Input value={talk} list={listId} inputMode="numeric" onChange={(e) => edit({ talk: e.target.value.replace(/[^0-9]/g, "") })} />
          <datalist id={listId}>
            {talks.map((t) => (
              <option key={t} value={String(t)} />
            ))}
          </datalist>
        </Field>
        <Button disabled={!canAddOutgoing(date, congregation)} onClick={onAdd}>
          Ajouter
        </Button>
      </div>
      <FormProblem text={problem} />
    </div>
  );
}
