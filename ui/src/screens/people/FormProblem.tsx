/** Why a small form's entry could not be added, shown once a save tried to. */
export function FormProblem({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p role="alert" data-form-problem className="mt-2 rounded-lg bg-danger-soft px-3 py-2 text-[12.5px] text-danger">
      {text}
    </p>
  );
}
