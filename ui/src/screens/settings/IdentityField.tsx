import { useState } from "react";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";

export interface IdentityFieldProps {
  label: string;
  hint?: string;
  initial: string;
  testId: string;
  /** Sends the text; the window's close waits for the promise. */
  onLeave: (text: string) => Promise<unknown> | undefined;
}

/** A name kept by this computer, sent when the field is left. */
export function IdentityField({ label, hint, initial, testId, onLeave }: IdentityFieldProps) {
  const [text, setText] = useState(initial);
  return (
    <Field label={label} hint={hint}>
      <Input data-testid={testId} value={text} onChange={(e) => setText(e.target.value)} onLeave={onLeave} />
    </Field>
  );
}
