import { useId, useMemo } from "react";
import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Select } from "../../kit/Select";
import { Switch } from "../../kit/Switch";
import { newId, optList } from "../../data/schema";
import { toIsoDate } from "../../domain/dates";
import { baptismHint, birthHint, familyOptions, genderPatch, toggleIn } from "../../domain/people/personDraft";
import {
  appointmentLabels,
  appointmentsByStatus,
  needLabels,
  pioneerLabels,
  statusLabels,
  type Need,
  type Pioneer,
  type Status,
} from "../../domain/vocabulary";
import { EditorSection } from "./EditorSection";
import type { TabProps } from "./editorProps";
import { MonthListInput } from "./MonthListInput";
import { ToggleChip } from "./ToggleChip";

const NEW_FAMILY = "+new";

export function ProfileTab({ draft, plain, recompute, set, people, longStored }: TabProps) {
  const groupsId = useId();
  const today = toIsoDate(Date.now());
  const sister = draft.gender === "F";
  const noService = draft.status === "student" || draft.status === "unbaptized";
  const groups = useMemo(() => {
    const seen = new Set<string>();
    for (const p of people) if (typeof p.group === "string" && p.group !== "") seen.add(p.group);
    return [...seen];
  }, [people]);
  const families = useMemo(() => familyOptions(people, draft.id), [people, draft.id]);
  const ownFamilyAlone =
    typeof draft.familyId === "string" && draft.familyId !== "" && !people.some((p) => p.familyId === draft.familyId && p.id !== draft.id);
  const statuses = (Object.keys(statusLabels) as Status[]).filter((s) => !sister || (s !== "elder" && s !== "ms"));
  const roles = appointmentsByStatus[draft.status as Status] ?? [];

  return (
    <div>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Prénom">
          <Input autoFocus value={draft.firstName ?? ""} longStored={longStored?.("firstName")} onChange={(e) => set("firstName", e.target.value)} />
        </Field>
        <Field label="Nom">
          <Input value={draft.lastName ?? ""} longStored={longStored?.("lastName")} onChange={(e) => set("lastName", e.target.value)} />
        </Field>
        <Field label="Frère ou sœur">
          <Select value={draft.gender ?? "M"} onChange={(e) => recompute(genderPatch(draft, e.target.value as "M" | "F"))}>
            <option value="M">Frère</option>
            <option value="F">Sœur</option>
          </Select>
        </Field>
        <Field label="Statut" hint="Changer le statut recoche les attributions habituelles.">
          <Select value={draft.status ?? "publisher"} onChange={(e) => recompute({ status: e.target.value })}>
            {statuses.map((s) => (
              <option key={s} value={s}>
                {statusLabels[s]}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Service de pionnier">
          <Select disabled={noService} value={draft.pioneer ?? ""} onChange={(e) => plain("pioneer", e.target.value)}>
            <option value="">Aucun</option>
            {(Object.keys(pioneerLabels) as Pioneer[]).map((k) => (
              <option key={k} value={k}>
                {pioneerLabels[k]}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Groupe de prédication">
          <Input list={groupsId} placeholder="Groupe 1" value={draft.group ?? ""} longStored={longStored?.("group")} onChange={(e) => plain("group", e.target.value)} />
          <datalist id={groupsId}>
            {groups.map((g) => (
              <option key={g} value={g} />
            ))}
          </datalist>
        </Field>
        <Field label="Date de naissance" hint={birthHint(draft.birth, today)}>
          <Input type="date" value={draft.birth ?? ""} onChange={(e) => plain("birth", e.target.value)} />
        </Field>
        <Field label="Date de baptême" hint={baptismHint(draft.baptism, draft.gender, today)}>
          <Input type="date" disabled={noService} value={draft.baptism ?? ""} onChange={(e) => plain("baptism", e.target.value)} />
        </Field>
      </div>

      {draft.pioneer === "auxiliary" && (
        <EditorSection title="Mois de pionnier auxiliaire">
          <MonthListInput value={optList(draft.pioneerMonths)} onChange={(months) => plain("pioneerMonths", months)} />
        </EditorSection>
      )}

      <div className="mt-5 flex flex-wrap items-center gap-6">
        <label className="flex items-center gap-2 text-[13px]">
          <Switch checked={draft.anointed === true} onChange={(on) => plain("anointed", on ? true : undefined)} label="Oint" />
          {sister ? "Ointe" : "Oint"}
        </label>
        <label className="flex items-center gap-2 text-[13px]">
          <Switch
            checked={draft.active === true}
            onChange={(on) => {
              if (on) {
                set("active", true);
                plain("leftReason", undefined);
              } else {
                set("active", false);
                if (!draft.leftReason) plain("leftReason", "inactive");
              }
            }}
            label="Actif"
          />
          Actif
        </label>
        {draft.active !== true && (
          <Select className="w-44" aria-label="Raison" value={draft.leftReason ?? "inactive"} onChange={(e) => plain("leftReason", e.target.value)}>
            <option value="inactive">Inactif</option>
            <option value="moved">A déménagé</option>
            <option value="removed">Retiré</option>
          </Select>
        )}
      </div>

      <EditorSection title="Besoins particuliers" hint="Les attributions qui ne conviennent pas sont décochées automatiquement.">
        <div className="flex flex-wrap gap-1.5">
          {(Object.keys(needLabels) as Need[]).map((n) => (
            <ToggleChip key={n} on={optList(draft.needs).includes(n)} onToggle={() => recompute({ needs: emptyToNone(toggleIn(draft.needs, n)) })}>
              {needLabels[n]}
            </ToggleChip>
          ))}
        </div>
      </EditorSection>

      {(draft.status === "elder" || draft.status === "ms") && (
        <EditorSection title="Responsabilités dans l’assemblée">
          <div className="flex flex-wrap gap-1.5">
            {roles.map((r) => (
              <ToggleChip key={r} on={optList(draft.roles).includes(r)} onToggle={() => plain("roles", toggleIn(draft.roles, r))}>
                {appointmentLabels[r]}
              </ToggleChip>
            ))}
          </div>
        </EditorSection>
      )}

      <EditorSection
        title="Famille"
        hint="Les membres d’une famille peuvent être tenus à l’écart d’une même réunion (Réglages), et le chef de famille peut déclarer une absence pour tous."
      >
        <div className="flex items-center gap-4">
          <Select
            aria-label="Famille"
            className="flex-1"
            value={draft.familyId ?? ""}
            onChange={(e) => plain("familyId", e.target.value === NEW_FAMILY ? newId() : e.target.value)}
          >
            <option value="">Aucune famille</option>
            {families.map((f) => (
              <option key={f.id} value={f.id}>
                {f.label}
              </option>
            ))}
            {ownFamilyAlone && <option value={draft.familyId!}>Nouvelle famille</option>}
            <option value={NEW_FAMILY}>+ Nouvelle famille</option>
          </Select>
          <label className="flex items-center gap-2 text-[13px]">
            <Switch checked={draft.familyHead === true} onChange={(on) => plain("familyHead", on ? true : undefined)} label="Chef de famille" />
            Chef de famille
          </label>
        </div>
      </EditorSection>
    </div>
  );
}

function emptyToNone<T>(list: T[]): T[] | undefined {
  return list.length > 0 ? list : undefined;
}
