/** The interface's own rule: it only gates the dialog's button; the native side decides. */
export function passphraseProblem(passphrase: string): string | undefined {
  if (passphrase.length < 12) return "Au moins 12 caractères";
  if (!/[a-z]/.test(passphrase) || !/[A-Z]/.test(passphrase) || !/[0-9]/.test(passphrase)) {
    return "Minuscules, majuscules et chiffres";
  }
  return undefined;
}

/** An example of 23 characters that both rules accept. */
export const examplePassphrase = "Cerisiers-Bleu-42:Matin";

/** A rejection's message without the transport's prefix. */
export function failureText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.replace(/^Error invoking remote method '[^']+': (Error: )?/, "");
}
