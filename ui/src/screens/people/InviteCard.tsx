import { useEffect, useRef, useState } from "react";
import { Copy, Link2, RefreshCw } from "lucide-react";
import { useMap } from "../../data/hooks";
import { Button } from "../../kit/Button";
import { hasInvite, inviteLink, relayConfig, renewInvite, syncRelay } from "../../relay";
import { qrDataUrl } from "../../relay/qr";

/** A person's invitation to the phone application: link, QR code, copy and renewal. */
export function InviteCard({ personId, name }: { personId?: string; name: string }) {
  useMap("relay");
  const [link, setLink] = useState<string | undefined>(() =>
    personId && hasInvite(personId) ? inviteLink(personId) : undefined,
  );
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  if (!relayConfig()) {
    return <p className="mt-3 text-[12.5px] text-muted">Activez l’app TVL dans les Réglages pour envoyer un lien.</p>;
  }
  if (!personId) return <p className="mt-3 text-[12.5px] text-muted">Enregistrez d’abord la fiche.</p>;
  if (!link) {
    return (
      <div className="mt-3">
        <Button
          icon={<Link2 size={14} aria-hidden="true" />}
          onClick={() => {
            setLink(inviteLink(personId));
            void syncRelay();
          }}
        >
          Créer le lien d’invitation
        </Button>
      </div>
    );
  }

  const copy = () => {
    // "Copié" only once the clipboard holds the link.
    navigator.clipboard.writeText(link).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), 1500);
      },
      () => setCopied(false),
    );
  };
  const renew = () => {
    if (!window.confirm("Créer un nouveau lien ? L’ancien cessera de fonctionner.")) return;
    setLink(renewInvite(personId));
    void syncRelay();
  };

  return (
    <div className="mt-3 flex gap-4 rounded-lg border border-line p-3" data-testid="invite-card">
      <img
        src={qrDataUrl(link)}
        width={128}
        height={128}
        alt={`QR code de ${name}`}
        className="size-32 shrink-0 rounded-lg bg-white"
        data-testid="invite-qr"
      />
      <div className="min-w-0">
        <p className="text-[12.5px] text-muted">
          À scanner avec l’appareil photo du téléphone de {name}, ou à envoyer par message. Le lien contient sa clé : ne
          l’envoyez qu’à lui.
        </p>
        <div className="mt-3 flex flex-wrap gap-2">
          <Button size="sm" icon={<Copy size={14} aria-hidden="true" />} onClick={copy}>
            {copied ? "Copié" : "Copier le lien"}
          </Button>
          <Button size="sm" variant="ghost" icon={<RefreshCw size={14} aria-hidden="true" />} onClick={renew}>
            Nouveau lien
          </Button>
        </div>
      </div>
    </div>
  );
}
