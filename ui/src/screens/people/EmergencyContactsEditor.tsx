import { useState } from "react";
import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { useHeldForm } from "../../kit/useHeldForm";
import type { EmergencyContact } from "../../data/schema";
import { emergencyFromForm } from "../../domain/people/personDraft";
import { RemovableRow } from "./RemovableRow";

export function EmergencyContactsEditor({ value, onChange }: { value: readonly EmergencyContact[]; onChange: (list: EmergencyContact[]) => void }) {
  const [name, setName] = useState("");
  const [relation, setRelation] = useState("");
  const [phone, setPhone] = useState("");
  const add = () => {
    onChange([...value, emergencyFromForm(name, relation, phone)]);
    setName("");
    setRelation("");
    setPhone("");
  };
  useHeldForm("contact", name.trim() !== "" || relation.trim() !== "" || phone.trim() !== "", name.trim() !== "" ? add : undefined);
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
      <div className="mt-2 grid grid-cols-[1fr_1fr_1fr_auto] items-end gap-2">
        <Field label="Nom">
          <Input value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label="Lien">
          <Input value={relation} placeholder="Épouse, fils…" onChange={(e) => setRelation(e.target.value)} />
        </Field>
        <Field label="Téléphone">
          <Input type="tel" value={phone} onChange={(e) => setPhone(e.target.value)} />
        </Field>
        <Button disabled={name.trim() === ""} onClick={add}>
          Ajouter
        </Button>
      </div>
    </div>
  );
}
