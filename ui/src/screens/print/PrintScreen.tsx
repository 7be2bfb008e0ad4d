import { Printer } from "lucide-react";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";

export function PrintScreen() {
  return (
    <>
      <PageHeader title="Imprimer" subtitle="Formulaire officiel S-140, deux semaines par page." />
      <EmptyState icon={<Printer size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
