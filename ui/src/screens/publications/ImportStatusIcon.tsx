import { CircleCheck, CircleExclamationPoint, Clock, LoaderCircle } from "lucide-react";

export function ImportStatusIcon({ status }: { status: string }) {
  if (status === "checking") return <LoaderCircle size={16} className="animate-spin text-accent" data-status="checking" aria-hidden="true" />;
  if (status === "ok" || status === "downloaded") return <CircleCheck size={16} className="text-ok" data-status="ok" aria-hidden="true" />;
  if (status === "waiting") return <Clock size={16} className="text-faint" data-status="waiting" aria-hidden="true" />;
  return <CircleExclamationPoint size={16} className="text-danger" data-status="error" aria-hidden="true" />;
}
