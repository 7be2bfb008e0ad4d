import { Badge, type BadgeTone } from "../../../kit/Badge";
import { changeLabels } from "../../../domain/import/headers";
import type { ImportAction, ImportActionKind } from "../../../domain/import/planImport";
import { statusLabels, type Status } from "../../../domain/vocabulary";

const badges: Record<ImportActionKind, { text: string; tone: BadgeTone }> = {
  create: { text: "nouvelle", tone: "accent" },
  update: { text: "mise à jour", tone: "ok" },
  same: { text: "inchangée", tone: "neutral" },
  check: { text: "à vérifier", tone: "warn" },
};

/** One person of the plan: names, who they are, what changes and what to check. */
export function ImportPreviewRow({ action }: { action: ImportAction }) {
  const p = action.person;
  const badge = badges[action.action];
  let details = ` · ${p.gender === "F" ? "sœur" : "frère"} · ${statusLabels[p.status as Status] ?? ""}`;
  if (action.action === "update") details += ` · ${action.changes.map((k) => changeLabels[k] ?? k).join(", ")}`;
  return (
    <div data-import-action={action.action} className="flex items-center gap-3 border-b border-line px-3 py-1.5 last:border-b-0">
      {/* The warning says why nothing happens: it wraps rather than being cut. */}
      <div className="min-w-0 flex-1 text-[13px] break-words">
        <b>{`${p.firstName ?? ""} ${p.lastName ?? ""}`}</b>
        <span className="text-muted">{details}</span>
        {action.warnings.length > 0 && <span className="text-apply">{` · ${action.warnings.join(", ")}`}</span>}
      </div>
      <Badge tone={badge.tone}>{badge.text}</Badge>
    </div>
  );
}
