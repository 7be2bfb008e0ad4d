import { memo } from "react";
import { Card } from "../../kit/Card";
import type { Slot } from "../../domain/slots";
import { groupDuties } from "./board";
import type { ChipProps } from "./chipProps";
import { SlotChip } from "./SlotChip";

// Drawn again only when its own inputs change, not when a dialog opens.
export const DutiesCard = memo(function DutiesCard({ slots, chip }: { slots: readonly Slot[]; chip: ChipProps }) {
  const groups = groupDuties(slots.filter((s) => s.meeting === "duties"));
  return (
    <Card className="p-5" data-card="duties">
      <h2 className="font-display text-[16px] font-semibold">Services de la semaine</h2>
      <div className="mt-2">
        {groups.map(([label, group]) => (
          <div key={label} className="flex items-center justify-between gap-4 border-b border-line/60 py-2.5 last:border-b-0">
            <span className="text-[13.5px] font-medium">
              {label}
              {group.length > 1 ? ` ×${group.length}` : ""}
            </span>
            <div className="flex flex-wrap justify-end gap-1.5">
              {group.map((slot) => (
                <SlotChip key={slot.key} slot={slot} short {...chip} />
              ))}
            </div>
          </div>
        ))}
      </div>
    </Card>
  );
});
