import { Avatar } from "../../kit/Avatar";
import { Badge } from "../../kit/Badge";
import { cx } from "../../kit/cx";
import { assignmentKey, type Slot } from "../../domain/slots";
import { personName } from "../../domain/vocabulary";
import { unavailability, unavailabilityText } from "../../data/history";
import type { Assignment, Person } from "../../data/schema";
import { shortName } from "./board";

export interface SlotChipProps {
  slot: Slot;
  role?: string;
  short?: boolean;
  week: string;
  assignments: Readonly<Record<string, Assignment>>;
  peopleById: ReadonlyMap<string, Person>;
  open: (slot: Slot) => void;
}

export function SlotChip({ slot, role, short, week, assignments, peopleById, open }: SlotChipProps) {
  const entry = assignments[assignmentKey(week, slot.key)];
  const person = typeof entry?.personId === "string" ? peopleById.get(entry.personId) : undefined;
  const name = !person && typeof entry?.name === "string" && entry.name !== "" ? entry.name : undefined;
  const filled = person !== undefined || name !== undefined;
  // Worked out from the document as it is now: an absence added later, or here
  // from another computer, shows on the chip that it stands against.
  const clash = person ? unavailability(person, week, slot.meeting) : undefined;
  const onClick = () => open(slot);

  if (!filled) {
    const text = role === "avec" ? "Interlocuteur à attribuer" : role ? `${role} : à attribuer` : "À attribuer";
    return (
      <button
        type="button"
        data-slot={slot.key}
        onClick={onClick}
        className="inline-flex h-8 items-center rounded-lg border border-dashed border-edge px-2.5 text-[12.5px] text-faint transition hover:border-accent hover:text-accent"
      >
        {text}
      </button>
    );
  }
  const full = person ? personName(person) : name!;
  return (
    <button
      type="button"
      data-slot={slot.key}
      onClick={onClick}
      title={clash ? `${full} · ${unavailabilityText(clash)}` : full}
      data-clash={clash ? unavailabilityText(clash) : undefined}
      className={cx(
        "inline-flex h-8 min-w-0 max-w-full items-center gap-1.5 rounded-lg border bg-card pr-2.5 pl-1 text-[12.5px] shadow-card transition hover:border-accent",
        clash ? "border-apply" : "border-edge",
      )}
    >
      {role && <span className="pl-1 text-muted">{role}</span>}
      <Avatar name={full} gender={person?.gender} size={24} />
      <span className="truncate font-medium">{person && short ? shortName(person) : full}</span>
      {name !== undefined && <Badge>invité</Badge>}
      {clash && (
        <Badge tone="warn" className="min-w-0 shrink">
          <span className="truncate">{unavailabilityText(clash)}</span>
        </Badge>
      )}
    </button>
  );
}
