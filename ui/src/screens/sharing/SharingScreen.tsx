import { Share2 } from "lucide-react";
import type { SyncStatus } from "../../bridge/types";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";

export function SharingScreen({ status }: { status: SyncStatus | undefined }) {
  if (!status) return null;
  return (
    <>
      <PageHeader title="Partage" />
      <EmptyState icon={<Share2 size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
