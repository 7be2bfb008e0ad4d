import { useEffect, useState } from "react";
import { Button } from "../../kit/Button";
import { Input } from "../../kit/Input";
import { Modal } from "../../kit/Modal";
import { onEnter } from "../../kit/focus";
import { actions, storedText } from "../../data/store";
import { useHeldForm } from "../../kit/useHeldForm";
import { useWriteOnce } from "../../kit/useWriteOnce";
import { cutText, longField, wholeOf } from "../../domain/valueBound";

export interface SpecialWeekDialogProps {
  open: boolean;
  onClose: () => void;
  week: string;
  current: string | undefined;
}

const suggestions = ["Assemblée de circonscription", "Assemblée régionale", "Mémorial", "Visite du responsable de circonscription"];

export function SpecialWeekDialog({ open, onClose, week, current }: SpecialWeekDialogProps) {
  // A stored reason longer than the field holds is shown cut, and kept whole until changed.
  const stored = wholeOf(current ?? "", storedText("programs", week, "event"));
  const [text, setText] = useState(() => cutText(stored));
  useEffect(() => {
    if (open) setText(cutText(stored));
  }, [open, stored]);
  const long = longField(stored, text);

  const writing = useWriteOnce(open);
  const store = () => {
    const reason = long.value.trim();
    // An absent event is stored as undefined, which every reader takes as none.
    actions.setProgram(week, { event: reason === "" ? undefined : reason });
    onClose();
  };
  const save = () => writing.once(store);
  // A reason typed but not saved is asked about at the window's close.
  const typed = open && !writing.busy && long.value.trim() !== stored.trim();
  useHeldForm("week", typed, store, { stage: "form" });

  const footer = (
    <>
      <Button variant="ghost" onClick={onClose}>
        Annuler
      </Button>
      <Button variant="primary" data-save-event disabled={writing.busy} onClick={save}>
        Enregistrer
      </Button>
    </>
  );

  return (
    <Modal open={open} onClose={onClose} typed={typed} title="Semaine sans réunion d’assemblée" width={520} footer={footer}>
      <div className="space-y-3 px-5 py-4">
        <div className="flex flex-col">
          <Input
            autoFocus
            data-event-input
            value={text}
            longStored={long.long}
            placeholder="Motif"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onEnter(save)}
          />
        </div>
        <div className="flex flex-wrap gap-1.5">
          {suggestions.map((label) => (
            <Button key={label} size="sm" onClick={() => setText(label)}>
              {label}
            </Button>
          ))}
        </div>
        <p className="text-[12.5px] text-muted">Laissez vide pour rétablir les réunions. Les attributions déjà faites sont conservées.</p>
      </div>
    </Modal>
  );
}
