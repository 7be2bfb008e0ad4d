import { useCallback, useMemo, useState } from "react";
import { Search, UserX } from "lucide-react";
import { Button } from "../../kit/Button";
import { Input } from "../../kit/Input";
import { Modal } from "../../kit/Modal";
import { onEnter } from "../../kit/focus";
import { useHeldEdit } from "../../data/hooks";
import { longDate } from "../../domain/dates";
import { cutText, longField, wholeOf } from "../../domain/valueBound";
import { storedText } from "../../data/store";
import { assignmentKey } from "../../domain/slots";
import { filterRanked, pickerRows, rankRows, type PickerContext } from "../../domain/picker";
import { privilegeLabels } from "../../domain/vocabulary";
import type { Person } from "../../data/schema";
import { PickerList } from "./PickerList";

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
  const storedName = wholeOf(ctx.currentName ?? "", storedText("assignments", assignmentKey(ctx.weekOf, ctx.slot.key), "name"));
  // A stored name longer than the field holds is shown cut, and given whole until changed.
  const [guest, setGuest] = useState(() => cutText(storedName));
  const rows = useMemo(() => pickerRows(ctx, people), [ctx, people]);
  const ranked = useMemo(() => rankRows(rows), [rows]);
  const shown = useMemo(() => filterRanked(ranked, search, everyone), [ranked, search, everyone]);
  const privilege = (privilegeLabels as Record<string, string>)[ctx.slot.privilege] ?? ctx.slot.privilege;
  const hasEntry = ctx.currentId !== undefined || ctx.currentName !== undefined;
  const long = longField(storedName, guest);
  const guestName = long.value.trim();
  const pickPerson = useCallback((personId: string) => onPick({ personId }), [onPick]);

  // A guest's name typed and not given to the week: asked about at the
  // window's close, given on "Enregistrer"; a signal names it for the next start.
  const typed = guestName !== "" && guestName !== storedName.trim();
  // The name as stored needs no write: a long one stays whole.
  const give = () => {
    if (typed) onPick({ name: guestName });
    else if (guestName !== "") onClose();
  };
  useHeldEdit(
    (choice) => {
      if (typed && choice !== "discard") give();
    },
    "form",
    () => typed,
    "guest",
    { blocked: (choice) => choice === "discard", who: () => `la semaine du ${longDate(ctx.weekOf)}` },
  );

  const footer = (
    <div className="flex w-full items-center gap-2">
      {ctx.slot.allowFreeText ? (
        <>
          {/* A column: a notice under the name keeps the buttons beside the field. */}
          <div className="flex min-w-0 flex-1 flex-col">
            <Input
              data-guest
              value={guest}
              longStored={long.long}
              placeholder="Orateur invité (nom, assemblée)"
              onChange={(e) => setGuest(e.target.value)}
              onKeyDown={onEnter(give)}
            />
          </div>
          <Button variant="primary" disabled={guestName === ""} onClick={give}>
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
    <Modal open onClose={onClose} typed={typed} title={ctx.slot.label} width={500} footer={footer}>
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
      <div className="p-2" data-picker-list data-search={search}>
        {shown.length === 0 ? (
          <p className="px-4 py-8 text-center text-[13px] text-muted">
            Personne d’habilité. Cochez cette attribution dans la fiche d’une personne.
          </p>
        ) : (
          <PickerList rows={shown} currentId={ctx.currentId} onPick={pickPerson} />
        )}
      </div>
    </Modal>
  );
}
