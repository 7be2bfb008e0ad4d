import { useMemo, useState } from "react";
import { Badge } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { inputStyle } from "../../kit/inputStyle";
import { Modal } from "../../kit/Modal";
import { useWriteOnce } from "../../kit/useWriteOnce";
import type { Person } from "../../data/schema";
import { actions } from "../../data/store";
import { readPastedList } from "../../domain/people/pasteList";
import { privilegesFor, statusLabels } from "../../domain/vocabulary";

const placeholder = "Jean; Morel; M; ancien\nLéa; Morel; F; proclamateur pionnier permanent";

export function PasteListDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  // Kept between openings; cleared once the people are added.
  const [text, setText] = useState("");
  const lines = useMemo(() => readPastedList(text), [text]);
  const n = lines.length;

  const writing = useWriteOnce(open);
  const add = () => writing.once(() => {
    for (const line of lines) {
      const person: Partial<Person> = {
        firstName: line.first,
        lastName: line.last,
        gender: line.gender,
        status: line.status,
        privileges: privilegesFor({ gender: line.gender, status: line.status }),
        active: true,
        appAccess: true,
      };
      if (line.pioneer) person.pioneer = line.pioneer;
      actions.savePerson(person);
    }
    setText("");
    onClose();
  });

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Importer une liste"
      width={580}
      footer={
        <>
          <Button onClick={onClose}>Annuler</Button>
          <Button variant="primary" disabled={n === 0 || writing.busy} onClick={add}>
            {`Ajouter ${n} personne${n > 1 ? "s" : ""}`}
          </Button>
        </>
      }
    >
      <div className="p-5">
        <p className="text-[13px] text-muted">
          Une personne par ligne : <code className="rounded bg-ink/6 px-1 font-mono text-[12px]">Prénom; Nom; F ou M; statut</code>. Le
          statut accepte ancien, assistant, proclamateur, non baptisé, élève, avec « pionnier permanent » ou « pionnier auxiliaire » en
          option. Un export CSV d’un autre logiciel fonctionne aussi.
        </p>
        <textarea
          autoFocus
          rows={8}
          aria-label="Liste"
          className={cx(inputStyle, "mt-3 h-auto py-2 font-mono text-[12.5px]")}
          placeholder={placeholder}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="mt-3 flex flex-wrap gap-1.5">
          {lines.slice(0, 30).map((l, i) => (
            <Badge key={i} tone={l.gender === "F" ? "danger" : "accent"}>
              {`${l.first} ${l.last} · ${statusLabels[l.status]}`}
            </Badge>
          ))}
        </div>
      </div>
    </Modal>
  );
}
