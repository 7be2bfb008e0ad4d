import { Download } from "lucide-react";
import type { AutoState } from "../../bridge/types";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";

export function PublicationsScreen({ state }: { state: AutoState | undefined }) {
  if (!state) return null;
  return (
    <>
      <PageHeader title="Publications et automatisations" />
      <EmptyState icon={<Download size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
