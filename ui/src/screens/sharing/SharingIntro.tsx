import { Cloud, KeyRound, Laptop, Lock, Share2, ShieldCheck, UserPlus } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import type { SpaceDialogMode } from "./SpaceDialog";

const points: { icon: ReactNode; title: string; text: string }[] = [
  {
    icon: <Lock size={17} aria-hidden="true" />,
    title: "Chiffré de bout en bout",
    text: "AES-256-GCM, clé dérivée de votre phrase de passe (scrypt). Le fournisseur du dossier ne voit que des données illisibles.",
  },
  {
    icon: <Laptop size={17} aria-hidden="true" />,
    title: "Aucun serveur à nous",
    text: "Pas de compte, pas d’abonnement. Vos données restent sur vos appareils et dans votre propre dossier.",
  },
  {
    icon: <ShieldCheck size={17} aria-hidden="true" />,
    title: "Sans conflit",
    text: "Chaque appareil écrit son propre fichier ; la fusion est automatique (CRDT). Deux personnes peuvent modifier en même temps.",
  },
  {
    icon: <KeyRound size={17} aria-hidden="true" />,
    title: "Retirer un accès",
    text: "Changez la phrase de passe : les anciens appareils ne peuvent plus lire les nouvelles données.",
  },
];

export function SharingIntro({ onOpen }: { onOpen: (mode: SpaceDialogMode) => void }) {
  return (
    <div className="grid grid-cols-1 gap-5 xl:grid-cols-[1.2fr_1fr]">
      <Card className="p-6">
        <div className="grid size-11 place-items-center rounded-xl bg-accent-soft text-accent">
          <Share2 size={20} aria-hidden="true" />
        </div>
        <h2 className="mt-4 text-[17px] font-semibold">Partagez le planning avec les frères concernés</h2>
        <p className="mt-2 text-[13.5px] text-muted">
          Choisissez un dossier déjà synchronisé entre vos ordinateurs : iCloud Drive, Dropbox, OneDrive, Google Drive, Nextcloud, Syncthing ou
          un partage réseau. Chaque appareil y dépose un seul fichier chiffré ; les modifications de tous se fusionnent sans conflit, même hors
          ligne.
        </p>
        <div className="mt-5 flex flex-wrap gap-2">
          <Button variant="primary" icon={<Cloud size={15} aria-hidden="true" />} onClick={() => onOpen("create")}>
            Créer un espace partagé
          </Button>
          <Button icon={<UserPlus size={15} aria-hidden="true" />} onClick={() => onOpen("join")}>
            Rejoindre un espace
          </Button>
        </div>
      </Card>
      <Card className="flex flex-col gap-4 p-6">
        {points.map((p) => (
          <div key={p.title} className="flex gap-3">
            <div className="mt-0.5 text-accent">{p.icon}</div>
            <div>
              <div className="text-[13.5px] font-semibold">{p.title}</div>
              <div className="text-[12.5px] text-muted">{p.text}</div>
            </div>
          </div>
        ))}
      </Card>
    </div>
  );
}
