import { cx } from "../../kit/cx";
import { peopleFilters, type PeopleFilterId } from "../../domain/people/peopleList";

export function FilterBar({ value, onChange }: { value: PeopleFilterId; onChange: (id: PeopleFilterId) => void }) {
  return (
    <div role="radiogroup" aria-label="Filtre" className="inline-flex flex-wrap rounded-lg bg-ink/5 p-0.5">
      {peopleFilters.map((f) => (
        <button
          key={f.id}
          type="button"
          role="radio"
          aria-checked={value === f.id}
          data-filter={f.id}
          onClick={() => onChange(f.id)}
          className={cx(
            "h-7 rounded-md px-2.5 text-[12.5px] font-medium transition",
            value === f.id ? "bg-card text-ink shadow-card" : "text-muted hover:text-ink",
          )}
        >
          {f.label}
        </button>
      ))}
    </div>
  );
}
