import { Download } from "lucide-react";
import type { AutoState } from "../../bridge/types";
import { coveredMonthsAhead, effectiveIntervalHours, fetchesItself, formatChoices, monthsAheadChoices } from "../../domain/publications";
import { publisherSite } from "../../domain/publisher";
import { publicationLanguages } from "../../domain/vocabulary";
import { Card } from "../../kit/Card";
import { cx } from "../../kit/cx";
import { Field } from "../../kit/Field";
import { selectedLook } from "../../kit/Segmented";
import { Select } from "../../kit/Select";
import { Switch } from "../../kit/Switch";

export interface AutomationSettingsCardProps {
  state: AutoState;
  language: string;
  onConfigure: (patch: Record<string, unknown>) => void;
  onToggleFormat: (format: string) => void;
  onLanguage: (code: string) => void;
  onChooseLibrary: () => void;
}

export function AutomationSettingsCard({ state, language, onConfigure, onToggleFormat, onLanguage, onChooseLibrary }: AutomationSettingsCardProps) {
  const config = state.config as {
    enabled: boolean;
    formats?: string[];
    libraryDir?: string;
    monthsAhead?: number;
    autoImport?: boolean;
    intervalHours?: number;
  };
  const formats = Array.isArray(config.formats) ? config.formats : [];
  // A build without the publications' address checks nothing, whatever is
  // stored: what only a check uses cannot be set.
  const checks = fetchesItself(state);
  return (
    <Card className="flex h-fit flex-col gap-5 p-5" data-card="settings">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-[15px] font-semibold">Automatisation mensuelle</h2>
          <p className="mt-0.5 text-[12.5px] text-muted" data-testid="check-interval">
            {checks
              ? `Vérifie ${publisherSite} toutes les ${effectiveIntervalHours(config.intervalHours)} h et à chaque ouverture.`
              : "Indisponible dans cette version de TVL."}
          </p>
        </div>
        <Switch checked={checks && config.enabled} disabled={!checks} label="Automatisation" onChange={(on) => onConfigure({ enabled: on })} />
      </div>
      <Field label="Langue des publications" hint="Réglage commun à toute l’assemblée.">
        <Select value={language} onChange={(e) => onLanguage(e.target.value)} data-testid="publication-language">
          {publicationLanguages.map((l) => (
            <option key={l.code} value={l.code}>
              {l.label}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Mois couverts à l’avance">
        <Select disabled={!checks} value={String(config.monthsAhead)} onChange={(e) => onConfigure({ monthsAhead: Number(e.target.value) })} data-testid="months-ahead">
          {monthsAheadChoices(config.monthsAhead).map((n) => (
            <option key={n} value={String(n)}>
              Mois en cours + {coveredMonthsAhead(n)}
            </option>
          ))}
        </Select>
      </Field>
      <div>
        <span className="mb-1.5 block text-[12.5px] font-medium text-muted">Formats à télécharger</span>
        <div className="flex gap-2">
          {formatChoices.map((f) => {
            const selected = f === "EPUB" || formats.includes(f);
            return (
              <button
                key={f}
                type="button"
                disabled={!checks || f === "EPUB"}
                aria-pressed={selected}
                data-format={f}
                onClick={() => onToggleFormat(f)}
                className={cx(
                  "h-7 rounded-full border px-3 text-[12.5px] font-medium transition",
                  selected ? cx("border-accent-fill", selectedLook) : "border-edge text-muted hover:text-ink",
                  !checks && "opacity-50",
                )}
              >
                {f}
              </button>
            );
          })}
        </div>
        <p className="mt-1.5 text-xs text-faint">L’EPUB sert à lire le programme. PDF pour imprimer, JWPUB pour JW Library.</p>
      </div>
      <div className="flex items-center justify-between gap-4">
        <span className="text-[13.5px]">Remplir le programme automatiquement</span>
        <Switch
          checked={checks && config.autoImport === true}
          disabled={!checks}
          label="Import automatique"
          onChange={(on) => onConfigure({ autoImport: on })}
        />
      </div>
      <Field label="Dossier des publications">
        <button
          type="button"
          onClick={onChooseLibrary}
          title={config.libraryDir}
          data-testid="library-dir"
          className="flex h-9 w-full items-center gap-2 rounded-lg border border-edge bg-card px-3 text-left text-[13px] hover:border-muted"
        >
          <Download size={14} className="shrink-0 text-muted" aria-hidden="true" />
          <span className="truncate">{config.libraryDir}</span>
        </button>
      </Field>
    </Card>
  );
}
