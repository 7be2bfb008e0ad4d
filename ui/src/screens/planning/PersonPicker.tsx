import { useMemo, useState } from "react";
import { Check, Search, UserX } from "lucide-react";
import { Avatar } from "../../kit/Avatar";
import { Badge } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { Input } from "../../kit/Input";
import { Modal } from "../../kit/Modal";
import { cx } from "../../kit/cx";
import { pickerRows, sinceText, visibleRows, type PickerContext } from "../../domain/picker";
import { personName, privilegeLabels } from "../../domain/vocabulary";
import type { Person } from "../../data/schema";

export type PickerChoice = { personId: string } | { name: string } | null;

export interface PersonPickerProps {
  ctx: PickerContext | undefined;
  people: readonly Person[];
  onPick: (choice: PickerChoice) => void;
  onClose: () => void;
}

export function PersonPicker({ ctx, people, onPick, onClose }: PersonPickerProps) {
  if (!ctx) return null;
  // A new context is a new opening: the body starts afresh.
  return <PickerBody key={`${ctx.weekOf}|${ctx.slot.key}`} ctx={ctx} people={people} onPick={onPick} onClose={onClose} />;
}

function PickerBody({ ctx, people, onPick, onClose }: PersonPickerProps & { ctx: PickerContext }) {
  const [search, setSearch] = useState("");
  const [everyone, setEveryone] = useState(false);
  const [guest, setGuest] = useState(ctx.currentName ?? "");
  const rows = useMemo(() => pickerRows(ctx, people), [ctx, people]);
  const shown = useMemo(() => visibleRows(rows, search, everyone), [rows, search, everyone]);
  const privilege = (privilegeLabels as Record<string, string>)[ctx.slot.privilege] ?? ctx.slot.privilege;
  const hasEntry = ctx.currentId !== undefined || ctx.currentName !== undefined;
  const guestName = guest.trim();

  const footer = (
    <div className="flex w-full items-center gap-2">
      {ctx.slot.allowFreeText ? (
        <>
          <Input
            data-guest
            value={guest}
            placeholder="Orateur invité (nom, assemblée)"
            onChange={(e) => setGuest(e.target.value)}
          />
          <Button variant="primary" disabled={guestName === ""} onClick={() => onPick({ name: guestName })}>
            Valider
          </Button>
        </>
      ) : (
        <span className="flex-1" />
      )}
      {hasEntry && (
        <Button variant="ghost" icon={<UserX size={15} aria-hidden="true" />} onClick={() => onPick(null)}>
          Retirer
        </Button>
      )}
    </div>
  );

  return (
    <Modal open onClose={onClose} title={ctx.slot.label} width={500} footer={footer}>
      <div className="border-b border-line px-5 pt-4 pb-3">
        <div className="relative">
          <Search size={15} className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-faint" aria-hidden="true" />
          <Input
            autoFocus
            data-picker-search
            value={search}
            placeholder="Rechercher une personne"
            onChange={(e) => setSearch(e.target.value)}
            className="pl-9"
          />
        </div>
        <div className="mt-2 flex items-center justify-between gap-3 text-[12.5px]">
          <span className="text-muted">
            Attribution : <b className="font-semibold text-ink">{privilege}</b>
            {ctx.requiredGender ? ` · ${ctx.requiredGender === "M" ? "frères" : "sœurs"}` : ""}
          </span>
          <button type="button" data-everyone className="font-medium text-accent hover:underline" onClick={() => setEveryone((v) => !v)}>
            {everyone ? "Seulement les personnes habilitées" : "Afficher tout le monde"}
          </button>
        </div>
      </div>
      <div className="p-2" data-picker-list>
        {shown.length === 0 ? (
          <p className="px-4 py-8 text-center text-[13px] text-muted">
            Personne d’habilité. Cochez cette attribution dans la fiche d’une personne.
          </p>
        ) : (
          shown.map((row) => {
            const current = row.person.id === ctx.currentId;
            const name = personName(row.person);
            return (
              <button
                key={row.person.id}
                type="button"
                data-person={row.person.id}
                onClick={() => onPick({ personId: row.person.id })}
                className={cx(
                  "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left transition",
                  current ? "bg-accent-soft" : "hover:bg-ink/5",
                )}
              >
                <Avatar name={name} gender={row.person.gender} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-[13.5px] font-medium">{name}</span>
                  <span className="block text-[12px] text-muted">{sinceText(row.since)}</span>
                </span>
                <span className="flex shrink-0 flex-wrap justify-end gap-1">
                  {!row.eligible && <Badge>non habilité</Badge>}
                  {row.away !== undefined && <Badge tone="warn">{row.away}</Badge>}
                  {row.busy && <Badge tone="warn">déjà une partie</Badge>}
                </span>
                {current && <Check size={16} className="shrink-0 text-accent" aria-hidden="true" />}
              </button>
            );
          })
        )}
      </div>
    </Modal>
  );
}
