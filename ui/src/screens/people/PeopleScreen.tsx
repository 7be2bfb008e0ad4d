import { Users } from "lucide-react";
import { usePeople } from "../../data/hooks";
import { EmptyState } from "../../kit/EmptyState";
import { PageHeader } from "../../kit/PageHeader";

export function PeopleScreen() {
  const people = usePeople();
  const active = Object.values(people).filter((p) => p?.active === true).length;
  return (
    <>
      <PageHeader title="Personnes" subtitle={`${active} personnes actives`} />
      <EmptyState icon={<Users size={22} aria-hidden="true" />} title="Rien à afficher pour l’instant" />
    </>
  );
}
