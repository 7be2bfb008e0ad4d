import { Modal } from "../../kit/Modal";
import { personProfiles, type PersonProfile } from "../../domain/vocabulary";

export function ProfileChooser({ onChoose, onClose }: { onChoose: (profile: PersonProfile) => void; onClose: () => void }) {
  return (
    <Modal open onClose={onClose} title="Nouvelle personne" width={640}>
      <div className="p-5">
        <p className="text-[13px] text-muted">
          Choisissez un profil : les attributions habituelles sont cochées d’office. Tout reste modifiable ensuite.
        </p>
        <div className="mt-4 grid grid-cols-3 gap-2">
          {personProfiles.map((p) => (
            <button
              key={p.id}
              type="button"
              data-profile={p.id}
              onClick={() => onChoose(p)}
              className="rounded-xl border border-line bg-card p-3 text-left transition hover:border-accent"
            >
              <div className="text-[13.5px] font-semibold">{p.label}</div>
              <div className="mt-0.5 text-xs text-muted">{p.hint}</div>
            </button>
          ))}
        </div>
      </div>
    </Modal>
  );
}
