import { useState } from "react";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";

export interface IdentityFieldProps {
  label: string;
  hint?: string;
  initial: string;
  testId: string;
  onLeave: (text: string) => void;
}

/** A name kept by this computer, sent when the field is left. */
export function IdentityField({ label, hint, initial, testId, onLeave }: IdentityFieldProps) {
  const [text, setText] = useState(initial);
  return (
    <Field label={label} hint={hint}>
      <Input data-testid={testId} value={text} onChange={(e) => setText(e.target.value)} onBlur={() => onLeave(text)} />
    </Field>
  );
}
