import { Settings } from "lucide-react";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";

export function SettingsScreen() {
  return (
    <>
      <PageHeader title="Réglages" />
      <EmptyState icon={<Settings size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
