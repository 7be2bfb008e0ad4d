import { useState } from "react";
import { api } from "../../bridge/api";
import { Button } from "../../kit/Button";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Modal } from "../../kit/Modal";
import { examplePassphrase, failureText, passphraseProblem } from "./passphrase";

export type SpaceDialogMode = "create" | "join" | "rotate";

const titles: Record<SpaceDialogMode, string> = {
  create: "Créer un espace partagé",
  join: "Rejoindre un espace",
  rotate: "Nouvelle phrase de passe",
};

export function SpaceDialog({ mode, defaultName, onClose }: { mode: SpaceDialogMode; defaultName: string; onClose: () => void }) {
  const [name, setName] = useState(defaultName);
  const [passphrase, setPassphrase] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState<string | undefined>(undefined);
  const [busy, setBusy] = useState(false);

  const choosing = mode !== "join";
  const problem = choosing ? passphraseProblem(passphrase) : undefined;
  const enabled = !busy && passphrase !== "" && (!choosing || (problem === undefined && passphrase === confirmation));

  // A passphrase or a name typed: a press outside or Escape asks first.
  const typed = passphrase !== "" || confirmation !== "" || (mode === "create" && name !== defaultName);

  const submit = async () => {
    if (!enabled) return;
    setBusy(true);
    setError(undefined);
    try {
      if (mode === "create") await api.sync.create({ name, passphrase });
      else if (mode === "join") await api.sync.join({ passphrase });
      else await api.sync.rotate(passphrase);
      onClose();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      typed={typed}
      title={titles[mode]}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Annuler
          </Button>
          <Button variant="primary" disabled={!enabled} onClick={() => void submit()}>
            {mode === "rotate" ? "Changer" : "Choisir le dossier…"}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4 px-5 py-4">
        {mode === "create" && (
          <Field label="Nom de l’espace">
            <Input value={name} onChange={(e) => setName(e.target.value)} />
          </Field>
        )}
        <Field
          label="Phrase de passe"
          hint={
            choosing
              ? `Une phrase longue et facile à retenir, par ex. « ${examplePassphrase} ». Elle chiffre les données : sans elle, rien n’est récupérable.`
              : undefined
          }
        >
          <Input
            type="password"
            autoFocus
            value={passphrase}
            onChange={(e) => setPassphrase(e.target.value)}
            onKeyDown={(e) => {
              // Joining asks for this one field only.
              if (e.key !== "Enter" || mode !== "join" || !enabled) return;
              e.preventDefault();
              void submit();
            }}
          />
        </Field>
        {choosing && (
          <Field label="Confirmer">
            <Input
              type="password"
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && enabled) void submit();
              }}
            />
          </Field>
        )}
        {choosing && passphrase !== "" && problem !== undefined && <p className="text-[12.5px] text-apply">{problem}</p>}
        {mode === "rotate" && (
          <p className="text-[12.5px] text-muted">
            Les autres appareils devront rejoindre l’espace avec la nouvelle phrase. Leurs fichiers actuels seront retirés du dossier ; leurs
            données restent chez eux.
          </p>
        )}
        {error !== undefined && (
          <div role="alert" className="rounded-lg bg-danger-soft px-3 py-2 text-[12.5px] text-danger">
            {error}
          </div>
        )}
      </div>
    </Modal>
  );
}
