import { useState } from "react";
import { RefreshCw, Smartphone } from "lucide-react";
import { actions } from "../../data/store";
import { useMap, useSettings } from "../../data/hooks";
import { relativeTime } from "../../domain/dates";
import { agree, counted } from "../../domain/plural";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { cx } from "../../kit/cx";
import { defaultRelayEndpoint } from "../../relay/relay";
import { disableRelay, enableRelay, relayConfig, syncRelay, useRelayState } from "../../relay";
import { SettingToggle } from "./SettingToggle";

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** The phone application: relay on and off, the exchange's state, absence approval. */
export function PhoneAppCard() {
  useMap("relay");
  const invites = useMap("invites");
  const settings = useSettings();
  const state = useRelayState();
  const config = relayConfig();
  // Empty unless an address was configured: the example is only a placeholder.
  const [address, setAddress] = useState(() => (relayConfig()?.url ?? "") as string);
  const [error, setError] = useState<string | undefined>(undefined);
  const [enabling, setEnabling] = useState(false);

  const enable = async () => {
    setError(undefined);
    setEnabling(true);
    try {
      await enableRelay(address);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setEnabling(false);
    }
  };

  const disable = () => {
    if (!window.confirm("Arrêter l’app TVL sur tous les appareils ? Les liens existants ne recevront plus de mises à jour.")) return;
    if (config) setAddress(config.url);
    disableRelay();
  };

  const count = Object.keys(invites).length;
  const ignored = state.ignored ?? 0;
  const recorded = state.recorded ?? 0;
  const ignoredText =
    (recorded > 0
      ? ` · ${counted(recorded, "demande")} ${agree(recorded, "relevée")}, ${agree(recorded, "accusé")} de réception au prochain échange`
      : "") + (ignored > 0 ? ` · ${counted(ignored, "message")} ${agree(ignored, "illisible")} ${agree(ignored, "ignoré")}` : "");
  const summary = state.error
    ? `${state.error}${ignoredText}`
    : state.busy
      ? "Synchronisation…"
      : `Relié à ${config?.url.replace(/^https?:\/\//, "")} · ${count} lien${count >= 2 ? "s" : ""} · ${
          state.lastSync ? `dernier échange ${relativeTime(state.lastSync)}` : "en attente"
        }${ignoredText}`;

  return (
    <Card className="px-6 py-5 lg:col-span-2" data-testid="phone-app-card">
      <h2 className="flex items-center text-[15px] font-semibold">
        <Smartphone size={16} aria-hidden="true" /> App TVL (téléphone)
      </h2>
      <p className="mt-1.5 max-w-3xl text-[13px] text-muted">
        Sur leur téléphone, iPhone ou Android, les proclamateurs voient leurs parties et le programme, ajoutent les rappels
        à leur agenda et déclarent leurs absences. Les données passent par un petit relais chiffré : il ne voit ni nom ni
        date, seulement des blocs illisibles. Chaque personne reçoit son propre lien depuis sa fiche (onglet Contact).
      </p>
      {config ? (
        <div className="mt-4 flex flex-wrap items-center gap-3" data-testid="relay-status">
          <span
            aria-hidden="true"
            className={cx("size-2 shrink-0 rounded-full", state.error ? "bg-danger" : "bg-ok")}
          />
          <span className="min-w-0 flex-1 text-[13px]" data-testid="relay-summary">
            {summary}
          </span>
          <Button
            size="sm"
            icon={<RefreshCw size={14} aria-hidden="true" />}
            disabled={state.busy}
            onClick={() => void syncRelay(true)}
          >
            Synchroniser
          </Button>
          <Button size="sm" variant="ghost" onClick={disable}>
            Désactiver
          </Button>
        </div>
      ) : (
        <div className="mt-4 flex flex-wrap items-end gap-3">
          <div className="min-w-72 flex-1">
            <Field
              label="Adresse du relais"
              hint={`Votre relais Cloudflare (voir relay/README.md), par défaut ${defaultRelayEndpoint}`}
            >
              <Input
                value={address}
                placeholder={defaultRelayEndpoint}
                onChange={(e) => setAddress(e.target.value)}
                data-testid="relay-address"
              />
            </Field>
          </div>
          <Button variant="primary" disabled={address.trim() === "" || enabling} onClick={() => void enable()}>
            Activer
          </Button>
        </div>
      )}
      {error && (
        <p className="mt-2 text-[12.5px] text-danger" data-testid="relay-enable-error">
          {error}
        </p>
      )}
      <div className="mt-4">
        <SettingToggle
          title="Valider les absences"
          text="Sans validation, une absence envoyée depuis l’app est notée tout de suite sur la fiche ; vous la voyez sur la page Aujourd’hui avec les parties à remplacer."
          checked={settings.awayApproval === true}
          onChange={(on) => actions.setSetting("awayApproval", on)}
        />
      </div>
    </Card>
  );
}
