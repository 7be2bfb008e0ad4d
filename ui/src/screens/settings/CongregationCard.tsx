import { actions } from "../../data/store";
import { useMap, useSettings } from "../../data/hooks";
import { Card } from "../../kit/Card";
import { CongregationNameField } from "./CongregationNameField";
import { MeetingTimeFields } from "./MeetingTimeFields";
import { SettingToggle } from "./SettingToggle";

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
        <MeetingTimeFields label="Réunion de semaine" meeting="midweek" day={settings.midweekDay} time={settings.midweekTime} />
        <MeetingTimeFields label="Réunion du week-end" meeting="weekend" day={settings.weekendDay} time={settings.weekendTime} />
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
