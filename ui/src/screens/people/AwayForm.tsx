import { useState } from "react";
import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Select } from "../../kit/Select";
import { useHeldForm } from "../../kit/useHeldForm";
import type { Away } from "../../data/schema";
import { AWAY_NOTE_CHARS } from "../../domain/valueBound";
import { awayFromForm, canAddAway } from "../../domain/people/personDraft";
import { meetingLabels, type MeetingScope } from "../../domain/vocabulary";

export function AwayForm({ onAdd }: { onAdd: (away: Away) => void }) {
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [meetings, setMeetings] = useState<MeetingScope>("all");
  const [note, setNote] = useState("");
  const add = () => {
    onAdd(awayFromForm({ from, to, meetings, note }));
    setFrom("");
    setTo("");
    setMeetings("all");
    setNote("");
  };
  useHeldForm("away", from !== "" || to !== "" || note.trim() !== "", canAddAway(from, to) ? add : undefined);
  return (
    <div className="mt-3 grid grid-cols-2 gap-2" data-away-form>
      <Field label="Du">
        <Input type="date" value={from} onChange={(e) => setFrom(e.target.value)} />
      </Field>
      <Field label="Au">
        <Input type="date" value={to} min={from || undefined} onChange={(e) => setTo(e.target.value)} />
      </Field>
      <Field label="Réunions">
        <Select value={meetings} onChange={(e) => setMeetings(e.target.value as MeetingScope)}>
          {(Object.keys(meetingLabels) as MeetingScope[]).map((k) => (
            <option key={k} value={k}>
              {meetingLabels[k]}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Motif (facultatif)">
        <Input value={note} maxChars={AWAY_NOTE_CHARS} placeholder="Vacances, travail, santé…" onChange={(e) => setNote(e.target.value)} />
      </Field>
      <div className="col-span-2">
        <Button
          variant="primary"
          disabled={!canAddAway(from, to)}
          onClick={add}
        >
          Ajouter l’absence
        </Button>
      </div>
    </div>
  );
}
