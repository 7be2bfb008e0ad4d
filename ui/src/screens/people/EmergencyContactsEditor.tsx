import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import type { EmergencyContact } from "../../data/schema";
import type { ContactEntry } from "../../domain/people/entryForms";
import { FormProblem } from "./FormProblem";
import { RemovableRow } from "./RemovableRow";
import type { EntryProps } from "./useEditorEntries";

/** The contact being typed is the editor's: it outlives the tab. */
export function EmergencyContactsEditor({
  value,
  onChange,
  entry,
  onEntry,
  onAdd,
  problem,
}: { value: readonly EmergencyContact[]; onChange: (list: EmergencyContact[]) => void } & EntryProps<ContactEntry>) {
  const { name, relation, phone } = entry;
  const edit = (patch: Partial<ContactEntry>) => onEntry({ ...entry, ...patch });
  return (
    <div>
      <div className="flex flex-col gap-1.5">
        {value.map((c, i) => (
          <RemovableRow key={i} onRemove={() => onChange(value.filter((_, j) => j !== i))}>
            <b>{c.name}</b>
            {c.relation ? ` · ${c.relation}` : ""}
            {c.phone ? ` · ${c.phone}` : ""}
          </RemovableRow>
        ))}
      </div>
      <div className="mt-2 grid grid-cols-[1fr_1fr_1fr_auto] items-end gap-2" data-contact-form>
        <Field label="Nom">
          <Input value={name} onChange={(e) => edit({ name: e.target.value })} />
        </Field>
        <Field label="Lien">
          <Input value={relation} placeholder="Épouse, fils…" onChange={(e) => edit({ relation: e.target.value })} />
        </Field>
        <Field label="Téléphone">
          <Input type="tel" value={phone} onChange={(e) => edit({ phone: e.target.value })} />
        </Field>
        <Button disabled={name.trim() === ""} onClick={onAdd}>
          Ajouter
        </Button>
      </div>
      <FormProblem text={problem} />
    </div>
  );
}
