import { actions } from "../../data/store";
import { useMap, useSettings } from "../../data/hooks";
import { weekdayLabels } from "../../domain/settingsForm";
import { Card } from "../../kit/Card";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Select } from "../../kit/Select";
import { CongregationNameField } from "./CongregationNameField";
import { SettingToggle } from "./SettingToggle";

const dayOptions = weekdayLabels.map((d) => (
  <option key={d.value} value={d.value}>
    {d.label}
  </option>
));

export function CongregationCard() {
  const settings = useSettings();
  const stored = useMap("settings");
  return (
    <Card className="flex flex-col gap-4 px-6 py-5">
      <div>
        <h2 className="text-[15px] font-semibold">Assemblée</h2>
        <p className="mt-0.5 text-[12.5px] text-muted">Partagé avec tous les appareils de l’espace.</p>
      </div>
      <CongregationNameField stored={stored.name} shown={settings.name} />
      <div className="grid grid-cols-2 gap-3">
        <Field label="Réunion de semaine">
          <Select
            data-testid="midweek-day"
            value={String(settings.midweekDay)}
            onChange={(e) => actions.setSetting("midweekDay", Number(e.target.value))}
          >
            {dayOptions}
          </Select>
        </Field>
        <Field label="Heure">
          <Input
            type="time"
            data-testid="midweek-time"
            value={settings.midweekTime}
            onChange={(e) => actions.setSetting("midweekTime", e.target.value)}
          />
        </Field>
        <Field label="Réunion du week-end">
          <Select
            data-testid="weekend-day"
            value={String(settings.weekendDay)}
            onChange={(e) => actions.setSetting("weekendDay", Number(e.target.value))}
          >
            {dayOptions}
          </Select>
        </Field>
        <Field label="Heure">
          <Input
            type="time"
            data-testid="weekend-time"
            value={settings.weekendTime}
            onChange={(e) => actions.setSetting("weekendTime", e.target.value)}
          />
        </Field>
      </div>
      <SettingToggle
        title="Classe auxiliaire"
        text="Une deuxième salle pour la lecture de la Bible et les exposés d’élèves, avec son conseiller. Ajoute la colonne « Classe auxiliaire » au S-140."
        checked={settings.auxClass === true}
        onChange={(on) => actions.setSetting("auxClass", on)}
      />
      <SettingToggle
        title="Séparer les familles"
        text="L’attribution automatique évite de donner une partie à deux membres d’une même famille dans la même réunion. Un mari et sa femme peuvent toujours faire un exposé ensemble."
        checked={settings.familyApart === true}
        onChange={(on) => actions.setSetting("familyApart", on)}
      />
    </Card>
  );
}
