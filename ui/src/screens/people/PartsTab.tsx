import { Select } from "../../kit/Select";
import { optList } from "../../data/schema";
import type { TalkEntry } from "../../domain/people/entryForms";
import { longDate } from "../../domain/dates";
import { partsBanner, toggleIn } from "../../domain/people/personDraft";
import { privilegeGroups, privilegeLabels, privilegesFor, studentTypeLabels, type Privilege, type StudentType } from "../../domain/vocabulary";
import { EditorSection } from "./EditorSection";
import type { TabProps } from "./editorProps";
import { OutgoingTalkForm } from "./OutgoingTalkForm";
import { RemovableRow } from "./RemovableRow";
import { TalkNumbersInput } from "./TalkNumbersInput";
import { ToggleChip } from "./ToggleChip";
import type { EntryProps } from "./useEditorEntries";

const sisterPrivileges: Privilege[] = ["studentPart", "assistant"];

export function PartsTab({ draft, plain, set, talk }: TabProps & { talk: EntryProps<TalkEntry> }) {
  const sister = draft.gender === "F";
  const privileges = optList(draft.privileges);
  const has = (p: Privilege) => privileges.includes(p);
  const studentTypes = (Object.keys(studentTypeLabels) as StudentType[]).filter((t) => t !== "talk" || !sister);
  const outgoing = optList(draft.outgoing)
    .map((o, index) => ({ o, index }))
    .sort((a, b) => (a.o.date < b.o.date ? -1 : a.o.date > b.o.date ? 1 : 0));
  const talks = optList(draft.talks);

  return (
    <div>
      <div className="flex items-center justify-between gap-3 rounded-lg bg-accent-soft px-3 py-2 text-[13px] text-accent">
        <span>{partsBanner(draft)}</span>
        <button type="button" className="font-medium underline" onClick={() => set("privileges", privilegesFor(draft))}>
          Rétablir
        </button>
      </div>

      <div className="mt-4 grid grid-cols-2 gap-3">
        {privilegeGroups.map((g) => (
          <div key={g.label} className="rounded-xl border border-line p-3">
            <div className="text-[12.5px] font-semibold text-muted">{g.label}</div>
            <div className="mt-2 flex flex-wrap gap-1.5">
              {g.privileges
                .filter((p) => !sister || sisterPrivileges.includes(p))
                .map((p) => (
                  <ToggleChip key={p} on={has(p)} onToggle={() => set("privileges", toggleIn(privileges, p))}>
                    {privilegeLabels[p]}
                  </ToggleChip>
                ))}
            </div>
          </div>
        ))}
      </div>

      {has("studentPart") && (
        <EditorSection title="Exposés d’élève" hint="Aucun coché : tous les types d’exposé.">
          <div className="flex flex-wrap gap-1.5">
            {studentTypes.map((t) => (
              <ToggleChip key={t} on={optList(draft.studentTypes).includes(t)} onToggle={() => plain("studentTypes", toggleIn(draft.studentTypes, t))}>
                {studentTypeLabels[t]}
              </ToggleChip>
            ))}
          </div>
        </EditorSection>
      )}

      {(has("studentPart") || has("assistant") || has("bibleReading")) && (
        <EditorSection title="Salle" hint="Utile si l’assemblée a une classe auxiliaire.">
          <Select aria-label="Salle" value={draft.room ?? ""} onChange={(e) => plain("room", e.target.value)}>
            <option value="">Les deux salles</option>
            <option value="main">Salle principale seulement</option>
            <option value="aux">Classe auxiliaire seulement</option>
          </Select>
        </EditorSection>
      )}

      {!sister && has("publicTalk") && (
        <EditorSection
          title="Discours publics"
          hint="Un discours donné dans une autre assemblée le libère de la réunion du week-end chez nous cette semaine-là."
        >
          <TalkNumbersInput value={talks} onChange={(list) => plain("talks", list)} />
          <div className="mt-3 flex flex-col gap-1.5">
            {outgoing.map(({ o, index }) => (
              <RemovableRow key={index} onRemove={() => plain("outgoing", optList(draft.outgoing).filter((_, i) => i !== index))}>
                {longDate(o.date)} · <b>{o.congregation}</b>
                {o.talk !== undefined && o.talk !== null ? ` · discours n° ${o.talk}` : ""}
              </RemovableRow>
            ))}
          </div>
          <OutgoingTalkForm talks={talks} {...talk} />
        </EditorSection>
      )}
    </div>
  );
}
