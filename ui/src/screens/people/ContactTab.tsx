import { Field } from "../../kit/Field";
import { Input } from "../../kit/Input";
import { Textarea } from "../../kit/Textarea";
import { Select } from "../../kit/Select";
import { Switch } from "../../kit/Switch";
import { optList } from "../../data/schema";
import type { ContactEntry } from "../../domain/people/entryForms";
import { printLanguages } from "../../domain/print/languages";
import { EditorSection } from "./EditorSection";
import { EmergencyContactsEditor } from "./EmergencyContactsEditor";
import { InviteCard } from "./InviteCard";
import type { TabProps } from "./editorProps";
import type { EntryProps } from "./useEditorEntries";

export function ContactTab({ draft, plain, set, longStored, contact }: TabProps & { contact: EntryProps<ContactEntry> }) {
  const access = draft.appAccess !== false;
  return (
    <div>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Mobile">
          <Input type="tel" value={draft.phone ?? ""} longStored={longStored?.("phone")} onChange={(e) => plain("phone", e.target.value)} />
        </Field>
        <Field label="Fixe">
          <Input type="tel" value={draft.homePhone ?? ""} longStored={longStored?.("homePhone")} onChange={(e) => plain("homePhone", e.target.value)} />
        </Field>
        <Field label="E-mail">
          <Input type="email" value={draft.email ?? ""} longStored={longStored?.("email")} onChange={(e) => plain("email", e.target.value)} />
        </Field>
        <Field label="Adresse">
          <Input value={draft.address ?? ""} longStored={longStored?.("address")} onChange={(e) => plain("address", e.target.value)} />
        </Field>
      </div>

      <EditorSection title="Contacts en cas d’urgence">
        <EmergencyContactsEditor value={optList(draft.emergency)} onChange={(list) => plain("emergency", list)} {...contact} />
      </EditorSection>

      <EditorSection
        title="App TVL (téléphone)"
        hint="Sur son téléphone : ses parties, le programme, les rappels, et ses absences qu’il déclare lui-même."
      >
        <label className="flex items-center gap-2 text-[13px]">
          <Switch checked={access} onChange={(on) => set("appAccess", on)} label="Accès à l’app" />
          Peut utiliser l’app TVL
        </label>
        {access && (
          <div className="mt-3">
            <Field label="Langue de l’app et des rappels">
              <Select value={draft.language ?? ""} onChange={(e) => plain("language", e.target.value)}>
                <option value="">Celle de l’assemblée</option>
                {printLanguages.map((l) => (
                  <option key={l.code} value={l.code}>
                    {l.name}
                  </option>
                ))}
              </Select>
            </Field>
          </div>
        )}
        {access && draft.active === true && (
          <InviteCard personId={draft.id ?? undefined} name={draft.firstName || "cette personne"} />
        )}
      </EditorSection>

      <div className="mt-5">
        <Field label="Notes">
          <Textarea
            rows={4}
            data-notes
            value={draft.notes ?? ""}
            longStored={longStored?.("notes")}
            onChange={(e) => plain("notes", e.target.value)}
          />
        </Field>
      </div>
    </div>
  );
}
