import { useId, useState } from "react";
import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { useHeldForm } from "../../kit/useHeldForm";
import type { Outgoing } from "../../data/schema";
import { canAddOutgoing, outgoingFromForm } from "../../domain/people/personDraft";

export function OutgoingTalkForm({ talks, onAdd }: { talks: readonly number[]; onAdd: (talk: Outgoing) => void }) {
  const [date, setDate] = useState("");
  const [congregation, setCongregation] = useState("");
  const [talk, setTalk] = useState("");
  const listId = useId();
  const add = () => {
    onAdd(outgoingFromForm(date, congregation, talk));
    setDate("");
    setCongregation("");
    setTalk("");
  };
  useHeldForm("talk", date !== "" || congregation.trim() !== "" || talk !== "", canAddOutgoing(date, congregation) ? add : undefined);
  return (
    <div className="mt-2 grid grid-cols-[150px_1fr_90px_auto] items-end gap-2">
      <Field label="Date">
        <Input type="date" value={date} onChange={(e) => setDate(e.target.value)} />
      </Field>
      <Field label="Assemblée">
        <Input value={congregation} placeholder="Villeurbanne" onChange={(e) => setCongregation(e.target.value)} />
      </Field>
      <Field label="N°">
        <Input value={talk} list={listId} inputMode="numeric" onChange={(e) => setTalk(e.target.value.replace(/[^0-9]/g, ""))} />
        <datalist id={listId}>
          {talks.map((t) => (
            <option key={t} value={String(t)} />
          ))}
        </datalist>
      </Field>
      <Button disabled={!canAddOutgoing(date, congregation)} onClick={add}>
        Ajouter
      </Button>
    </div>
  );
}
