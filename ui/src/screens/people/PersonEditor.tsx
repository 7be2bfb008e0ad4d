import { useCallback, useState } from "react";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { Modal } from "../../kit/Modal";
import { useHeldEdit, useSortedPeople } from "../../data/hooks";
import { optList, sameValue, type Away, type Person } from "../../data/schema";
import { MAX_VALUE_CHARS } from "../../domain/valueBound";
import { actions, congregationDoc, storedPerson } from "../../data/store";
import { familyMembers, recomputeChange, recordToSave, setOptional, type PersonDraft } from "../../domain/people/personDraft";
import { personName, type PersonProfile } from "../../domain/vocabulary";
import { useEditorEntries } from "./useEditorEntries";
import { AvailabilityTab } from "./AvailabilityTab";
import { ContactTab } from "./ContactTab";
import type { TabProps } from "./editorProps";
import { PartsTab } from "./PartsTab";
import { ProfileChooser } from "./ProfileChooser";
import { ProfileTab } from "./ProfileTab";

export type EditorTab = "profile" | "parts" | "availability" | "contact";

export const editorTabs: { id: EditorTab; label: string }[] = [
  { id: "profile", label: "Profil" },
  { id: "parts", label: "Attributions" },
  { id: "availability", label: "Disponibilités" },
  { id: "contact", label: "Contact" },
];

export function PersonEditor({ draft: initial, onClose }: { draft: PersonDraft; onClose: () => void }) {
  // The copy as opened (or as last written at the window's close): a save
  // writes only what changed since.
  const [original, setOriginal] = useState(initial);
  const [draft, setDraft] = useState(initial);
  // The draft before anything was typed: as opened, or as the profile chosen left it.
  const [untyped, setUntyped] = useState(initial);
  const [tab, setTab] = useState<EditorTab>("profile");
  const [profileChosen, setProfileChosen] = useState(typeof initial.id === "string" && initial.id !== "");
  const [addToFamily, setAddToFamily] = useState(true);
  // Absences for the other family members, written only with the save:
  // "Annuler" leaves every record as it was.
  const [familyAways, setFamilyAways] = useState<Away[]>([]);
  const people = useSortedPeople();
  // The record as stored when opened (or last written at the close), whole:
  // its texts past the bound are shown cut.
  const [opened, setOpened] = useState(() => (typeof initial.id === "string" && initial.id !== "" ? storedPerson(initial.id) : undefined));

  const plain = useCallback((key: string, value: unknown) => setDraft((d) => setOptional(d, key, value)), []);
  const set = useCallback((key: string, value: unknown) => setDraft((d) => ({ ...d, [key]: value })), []);
  const recompute = useCallback((patch: Record<string, unknown>) => setDraft((d) => recomputeChange(d, patch)), []);

  const hasId = typeof draft.id === "string" && draft.id !== "";
  const name = personName(draft);
  const canSave = (draft.firstName ?? "").trim() !== "" || (draft.lastName ?? "").trim() !== "";

  // Deleted on another computer while open: a save must not quietly bring the person back.
  const deletedElsewhere = hasId && !people.some((p) => p.id === draft.id);

  // The small forms' typed entries live as long as the editor, whatever tab shows them.
  const entries = useEditorEntries({ draft, setDraft, familyAways, setFamilyAways, addToFamily, setTab });

  const store = (current: Person | undefined, draft: PersonDraft = entries.folded.draft, familyAways: Away[] = entries.folded.family): string => {
    let id = "";
    congregationDoc.transact(() => {
      id = actions.savePerson(recordToSave(original, draft, current));
      if (familyAways.length === 0) return;
      for (const member of familyMembers(people, draft.familyId, draft.id)) {
        actions.updatePerson(member.id, (now) => ({ away: [...optList(now.away), ...familyAways] }));
      }
    });
    return id;
  };

  // The entries typed in the small forms go with the person; one that cannot
  // be added keeps the editor open on its form, its error shown.
  const write = (current: Person | undefined) => {
    if (!entries.mayWrite()) return;
    store(current);
    onClose();
  };

  // The record as stored, whole: the editor shows it cut to the bound.
  const storedNow = () => (hasId ? storedPerson(draft.id!) : undefined);

  const save = () => {
    const current = storedNow();
    if (hasId && !current) return; // shown as deleted; only "Recréer" writes
    write(current);
  };

  // Closing the window saves what the editor holds, its fields' text
  // included: nothing else would keep it. A person never saved is created
  // only on the user's word: the close asks first. The editor stays open: a
  // form inside it asked about next (an absence not yet added) still adds to
  // it, and a close refused leaves it as written.
  const holdsChange = (draft !== original || familyAways.length > 0) && profileChosen && canSave && !deletedElsewhere;
  useHeldEdit(
    () => {
      if (!holdsChange) return;
      const current = storedNow();
      if (hasId && !current) return;
      const written = { ...draft, id: store(current, draft, familyAways) };
      setDraft(written);
      setOriginal(written);
      setOpened(storedPerson(written.id));
      setFamilyAways([]);
    },
    "form",
    () => holdsChange && !hasId,
    "person",
    { holds: () => holdsChange, who: () => (hasId ? name : "") },
  );

  // What a press outside or Escape would drop: asked about first.
  const typed = (draft !== original && draft !== untyped) || familyAways.length > 0 || entries.typed;

  const remove = () => {
    if (!hasId) return;
    if (!window.confirm(`Supprimer ${name} et retirer ses attributions ?`)) return;
    actions.deletePerson(draft.id!);
    onClose();
  };

  if (!profileChosen) {
    return (
      <ProfileChooser
        onClose={onClose}
        onChoose={(p: PersonProfile) => {
          const chosen = recomputeChange(draft, { gender: p.gender, status: p.status, pioneer: p.pioneer });
          setDraft(chosen);
          setUntyped(chosen);
          setProfileChosen(true);
        }}
      />
    );
  }

  const longStored = (key: keyof Person) => {
    const text = opened?.[key];
    if (typeof text !== "string" || text.length <= MAX_VALUE_CHARS) return undefined;
    return { chars: text.length, edited: !sameValue(draft[key], original[key]) };
  };
  const tabProps: TabProps = { draft, plain, set, recompute, people, longStored };

  return (
    <Modal
      open
      onClose={onClose}
      typed={typed}
      width={700}
      title={hasId ? name || "Personne" : "Nouvelle personne"}
      footer={
        deletedElsewhere ? (
          <div className="flex w-full items-center gap-2">
            <div className="flex-1" />
            <Button onClick={onClose}>Fermer</Button>
            <Button variant="primary" data-recreate disabled={!canSave} onClick={() => write(undefined)}>
              Recréer
            </Button>
          </div>
        ) : (
          <div className="flex w-full items-center gap-2">
            {hasId && (
              <Button variant="danger" onClick={remove}>
                Supprimer
              </Button>
            )}
            <div className="flex-1" />
            <Button onClick={onClose}>Annuler</Button>
            <Button variant="primary" disabled={!canSave} onClick={save}>
              Enregistrer
            </Button>
          </div>
        )
      }
    >
      <div role="tablist" className="sticky top-0 z-10 flex gap-1 border-b border-line bg-card px-5 pt-2">
        {editorTabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            data-tab={t.id}
            onClick={() => setTab(t.id)}
            className={cx(
              "-mb-px border-b-2 px-3 py-2 text-[13px] font-medium",
              tab === t.id ? "border-accent text-ink" : "border-transparent text-muted hover:text-ink",
            )}
          >
            {t.label}
          </button>
        ))}
      </div>
      {deletedElsewhere && (
        <div role="alert" data-deleted-elsewhere className="mx-5 mt-3 rounded-lg bg-danger-soft px-3 py-2 text-[13px] text-danger">
          Cette personne a été supprimée sur un autre appareil. « Recréer » l’enregistre à nouveau avec cette fiche ; « Fermer » abandonne les modifications.
        </div>
      )}
      <div className="px-5 py-4">
        {tab === "profile" && <ProfileTab {...tabProps} />}
        {tab === "parts" && <PartsTab {...tabProps} talk={entries.talk} />}
        {tab === "availability" && (
          <AvailabilityTab {...tabProps} addToFamily={addToFamily} setAddToFamily={setAddToFamily} away={entries.away} />
        )}
        {tab === "contact" && <ContactTab {...tabProps} contact={entries.contact} />}
      </div>
    </Modal>
  );
}
