import { Segmented } from "../../kit/Segmented";
import { peopleFilters, type PeopleFilterId } from "../../domain/people/peopleList";

const options = peopleFilters.map((f) => ({ value: f.id, label: f.label }));

export function FilterBar({ value, onChange }: { value: PeopleFilterId; onChange: (id: PeopleFilterId) => void }) {
  return <Segmented label="Filtre" options={options} value={value} onChange={onChange} dataName="filter" />;
}
