import { useState } from "react";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { parseTalkNumbers } from "../../domain/people/personDraft";

export function TalkNumbersInput({ value, onChange }: { value: readonly number[]; onChange: (talks: number[]) => void }) {
  const [text, setText] = useState(value.join(", "));
  return (
    <Field label="Plans préparés" hint="Numéros séparés par des virgules, par exemple 12, 45, 103.">
      <Input
        value={text}
        placeholder="12, 45, 103"
        onChange={(e) => setText(e.target.value)}
        data-testid="talk-numbers"
        onLeave={(typed) => {
          const talks = parseTalkNumbers(typed);
          setText(talks.join(", "));
          onChange(talks);
        }}
      />
    </Field>
  );
}
