import { useEffect, useRef, useState } from "react";
import { actions } from "../../data/store";
import { congregationNameToStore } from "../../domain/settingsForm";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";

export interface CongregationNameFieldProps {
  /** The name as stored in the document, absent when there is none. */
  stored: unknown;
  /** The name shown, the default when none is stored. */
  shown: string;
}

export function CongregationNameField({ stored, shown }: CongregationNameFieldProps) {
  // Null while the field shows the document's name; a text once the user types.
  const [draft, setDraft] = useState<string | null>(null);
  const focused = useRef(false);

  // A name stored elsewhere replaces a blank left in the field, unless the
  // user is typing at that moment.
  useEffect(() => {
    if (!focused.current) setDraft(null);
  }, [shown]);

  const commit = (text: string) => {
    const name = congregationNameToStore(text, stored);
    if (name !== undefined) actions.setSetting("name", name);
    // A blank text stays in the field; anything else shows the document again.
    if (text.trim() !== "") setDraft(null);
  };

  return (
    <Field label="Nom">
      <Input
        data-testid="congregation-name"
        value={draft ?? shown}
        onFocus={() => {
          focused.current = true;
        }}
        onChange={(e) => setDraft(e.target.value)}
        onLeave={(text) => {
          focused.current = false;
          commit(text);
        }}
      />
    </Field>
  );
}
