import { useState } from "react";
import { Button } from "../../kit/Button";
import { Input } from "../../kit/Input";
import { monthNames } from "../../domain/dates";

function monthChipLabel(month: string): string {
  const [year, m] = month.split("-").map(Number);
  const name = monthNames[m - 1];
  return name ? `${name} ${year}` : month;
}

export function MonthListInput({ value, onChange }: { value: readonly string[]; onChange: (months: string[]) => void }) {
  const [month, setMonth] = useState("");
  const canAdd = month !== "" && !value.includes(month);
  return (
    <div>
      <div className="flex flex-wrap gap-1.5">
        {value.map((m) => (
          <button
            key={m}
            type="button"
            onClick={() => onChange(value.filter((x) => x !== m))}
            className="h-7 rounded-full bg-accent-soft px-3 text-[12.5px] font-medium text-accent"
          >
            {`${monthChipLabel(m)} ×`}
          </button>
        ))}
      </div>
      <div className="mt-2 flex items-center gap-2">
        <Input type="month" className="w-48" value={month} onChange={(e) => setMonth(e.target.value)} aria-label="Mois" />
        <Button
          size="sm"
          disabled={!canAdd}
          onClick={() => {
            onChange([...value, month].sort());
            setMonth("");
          }}
        >
          Ajouter
        </Button>
      </div>
    </div>
  );
}
