import { TriangleAlert } from "lucide-react";
import { unavailabilityText } from "../../data/history";
import type { Clash } from "../../domain/clashes";
import { shortWeekRangeLabel } from "../../domain/dates";
import { keySlotLabel } from "../../domain/home";
import { agree, counted } from "../../domain/plural";
import { personName } from "../../domain/vocabulary";
import { Card } from "../../kit/Card";

/** Lines drawn; the rest are counted under them. */
const shownLines = 8;

/** The coming assignments whose person is away that meeting; nothing when there is none. */
export function ClashesCard({ clashes, open }: { clashes: readonly Clash[]; open: (week: string) => void }) {
  if (clashes.length === 0) return null;
  const rest = clashes.length - shownLines;
  return (
    <Card data-testid="clashes" className="px-6 py-5">
      <h2 className="flex items-center gap-2 text-[15px] font-semibold text-apply">
        <TriangleAlert size={16} aria-hidden="true" />
        {`${counted(clashes.length, "attribution")} pendant une absence`}
      </h2>
      <div className="mt-2 flex flex-col">
        {clashes.slice(0, shownLines).map((c) => (
          <button
            key={`${c.weekOf}|${c.slot.key}`}
            type="button"
            data-clash={`${c.weekOf}|${c.slot.key}`}
            onClick={() => open(c.weekOf)}
            className="-mx-2 rounded-lg px-2 py-1.5 text-left text-[13px] hover:bg-ink/4"
          >
            <span className="font-medium">{shortWeekRangeLabel(c.weekOf)}</span>
            {` · ${keySlotLabel(c.slot)} : ${personName(c.person)} `}
            <span className="text-apply">({unavailabilityText(c.reason)})</span>
          </button>
        ))}
      </div>
      {rest > 0 && <p className="mt-1 text-[12.5px] text-muted">{`et ${rest} ${agree(rest, "autre")}`}</p>}
    </Card>
  );
}
