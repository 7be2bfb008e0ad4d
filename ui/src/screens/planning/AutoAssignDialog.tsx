import { useEffect, useRef, useState } from "react";
import { Eraser, Sparkles } from "lucide-react";
import { api } from "../../bridge/api";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { Segmented } from "../../kit/Segmented";
import { useWriteOnce } from "../../kit/useWriteOnce";
import { weekRangeLabel } from "../../domain/dates";
import { personName } from "../../domain/vocabulary";
import { actions } from "../../data/store";
import { useAssignments, usePeople, usePrograms, useSettings } from "../../data/hooks";
import type { Person } from "../../data/schema";
import { assignmentsInWeeks, byWeek, chosenWeeks, clearWeeksQuestion, proposalRows, type ProposalRow } from "./autoAssign";

export interface AutoAssignDialogProps {
  open: boolean;
  onClose: () => void;
  week: string;
}

const counts = [1, 4, 8, 13] as const;
const countOptions = counts.map((c) => ({ value: c as number, label: c === 1 ? "Cette semaine" : `${c} semaines` }));

export function AutoAssignDialog({ open, onClose, week }: AutoAssignDialogProps) {
  const [count, setCount] = useState<number>(4);
  const [redo, setRedo] = useState(false);
  const [rows, setRows] = useState<ProposalRow[]>([]);
  const programs = usePrograms();
  const assignments = useAssignments();
  const people = usePeople();
  const { auxClass } = useSettings();
  const aux = auxClass === true;
  const latest = useRef(0);
  const openRef = useRef(open);
  openRef.current = open;

  useEffect(() => {
    if (!open) return;
    const ticket = ++latest.current;
    api.assign.auto({ weeks: chosenWeeks(week, count), overwrite: redo, apply: false }).then(
      (answer) => {
        // Only the newest request's answer, and only while the dialog is open.
        if (ticket !== latest.current || !openRef.current) return;
        setRows(proposalRows(Array.isArray(answer) ? answer : [], programs, aux));
      },
      () => {
        // A failed preview leaves the list as it was.
      },
    );
  }, [open, week, count, redo, programs, assignments, people, aux]);

  useEffect(() => {
    // A closed dialog drops the answers still on their way.
    if (!open) latest.current++;
  }, [open]);

  // A second click would redo the weeks over the first result: one apply per opening.
  const writing = useWriteOnce(open);
  const apply = () =>
    writing.once(() =>
      api.assign.auto({ weeks: chosenWeeks(week, count), overwrite: redo, apply: true }).then(
        () => onClose(),
        () => {
          // Stays open; nothing to report.
          writing.release();
        },
      ),
    );

  // Hand choices go too: never without the user's word.
  const clear = () => {
    const weeks = chosenWeeks(week, count);
    const doomed = assignmentsInWeeks(assignments, weeks);
    if (doomed === 0 || !window.confirm(clearWeeksQuestion(doomed))) return;
    actions.clearWeeks(weeks);
  };

  const n = rows.length;
  const footer = (
    <div className="flex w-full items-center gap-2">
      {redo && (
        <Button variant="danger" icon={<Eraser size={15} aria-hidden="true" />} data-clear-weeks onClick={clear}>
          Vider ces semaines
        </Button>
      )}
      <span className="flex-1" />
      <Button variant="ghost" onClick={onClose}>
        Annuler
      </Button>
      <Button variant="primary" data-apply disabled={n === 0 || writing.busy} icon={<Sparkles size={15} aria-hidden="true" />} onClick={apply}>
        {`Appliquer ${n} attribution${n > 1 ? "s" : ""}`}
      </Button>
    </div>
  );

  return (
    <Modal open={open} onClose={onClose} title="Assigner automatiquement" width={560} footer={footer}>
      <div className="space-y-4 px-5 py-4">
        <p className="text-[13px] text-muted">
          Rotation équitable : pour chaque partie libre, TVL choisit la personne habilitée qui l’a eue il y a le plus longtemps, en évitant les absences et les doublons dans une même réunion. Les attributions existantes sont gardées.
        </p>
        <div className="flex flex-wrap items-center gap-2">
          <Segmented
            label="Semaines"
            options={countOptions}
            value={count}
            onChange={setCount}
            semantics="pressed"
            dataName="count"
            size="md"
          />
          <label className="ml-auto inline-flex items-center gap-2 text-[13px]">
            <input type="checkbox" data-redo checked={redo} onChange={(e) => setRedo(e.target.checked)} />
            Tout refaire
          </label>
        </div>
        {/* The list takes the room the dialog has left under the controls. */}
        <div className="scroll-thin max-h-[max(12rem,calc(80vh-17rem))] overflow-y-auto rounded-lg border border-line" data-proposals>
          {n === 0 ? (
            <p className="px-4 py-6 text-center text-[13px] text-muted">
              Rien à proposer : tout est déjà attribué, ou personne n’est habilité. Ajoutez des personnes et leurs attributions.
            </p>
          ) : (
            <table className="w-full text-[12.5px]">
              {byWeek(rows).map(([weekOf, group]) => (
                <tbody key={weekOf} data-proposal-week={weekOf}>
                  <tr>
                    <th colSpan={2} scope="colgroup" className="sticky top-0 bg-card px-3 pt-2.5 pb-1 text-left text-[12px] font-semibold text-muted">
                      {weekRangeLabel(weekOf)}
                    </th>
                  </tr>
                  {group.map((row) => (
                    <tr key={row.key} data-proposal={row.key} className="border-b border-line/60 last:border-b-0">
                      <td className="px-3 py-1.5">{row.label}</td>
                      <td className="px-3 py-1.5 font-medium">{personName((people as Record<string, Person>)[row.personId])}</td>
                    </tr>
                  ))}
                </tbody>
              ))}
            </table>
          )}
        </div>
      </div>
    </Modal>
  );
}
