import { useMemo, useState } from "react";
import { Button } from "../../../kit/Button";
import { Modal } from "../../../kit/Modal";
import { useWriteOnce } from "../../../kit/useWriteOnce";
import { useSortedPeople } from "../../../data/hooks";
import { actions, congregationDoc } from "../../../data/store";
import type { ImportField } from "../../../domain/import/headers";
import { importButtonText, importSuccessText } from "../../../domain/import/importTexts";
import { applyImport, planImport, type ImportPlan } from "../../../domain/import/planImport";
import { readImportFile, remap, type ImportSheet } from "../../../domain/import/readImportFile";
import { readImportRows } from "../../../domain/import/readImportRows";
import { ImportDropZone } from "./ImportDropZone";
import { ImportHelp } from "./ImportHelp";
import { ImportMappingStep } from "./ImportMappingStep";

export interface ImportPeopleDialogProps {
  open: boolean;
  onClose: () => void;
  /** The link to the paste list; the dialog closes first. */
  onPaste?: () => void;
}

const nameFields: ImportField[] = ["firstName", "lastName", "fullName"];
const newFamilySuffix = () => crypto.randomUUID().slice(0, 8);

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** "Importer des personnes": a file, its column mapping, the preview, one transaction. */
export function ImportPeopleDialog({ open, onClose, onPaste }: ImportPeopleDialogProps) {
  const people = useSortedPeople();
  const [sheet, setSheet] = useState<ImportSheet | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");

  // Derived from the sheet and the stored people, never kept: a change made
  // by another computer shows at once.
  const rows = useMemo(() => (sheet ? readImportRows(sheet.rows, sheet.headerRow, sheet.mapping) : []), [sheet]);
  const plan: ImportPlan = useMemo(() => planImport(people, rows, newFamilySuffix), [people, rows]);
  const hasNameColumn = sheet !== undefined && sheet.mapping.some((f) => f !== null && nameFields.includes(f));
  const created = plan.actions.filter((a) => a.action === "create").length;
  const updated = plan.actions.filter((a) => a.action === "update").length;

  const close = () => {
    setSheet(undefined);
    setError("");
    setSuccess("");
    onClose();
  };

  const read = async (file: File) => {
    setError("");
    setSuccess("");
    setBusy(true);
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      setSheet(await readImportFile(file.name, bytes));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  // One import per sheet read: a second click would import the plan again.
  const writing = useWriteOnce(sheet);
  const apply = () =>
    writing.once(() => {
      const counts = applyImport(plan.actions, actions.savePerson, (fn) => congregationDoc.transact(fn));
      setSheet(undefined);
      setSuccess(importSuccessText(counts.created, counts.updated));
    });

  const footer = sheet ? (
    <>
      <Button onClick={() => setSheet(undefined)}>Autre fichier</Button>
      <Button variant="primary" data-import-apply disabled={!hasNameColumn || created + updated === 0 || writing.busy} onClick={apply}>
        {importButtonText(created, updated)}
      </Button>
    </>
  ) : (
    <Button onClick={close}>Fermer</Button>
  );

  return (
    <Modal open={open} onClose={close} title="Importer des personnes" width={sheet ? 760 : 560} footer={footer}>
      {sheet ? (
        <ImportMappingStep
          sheet={sheet}
          plan={plan}
          hasNameColumn={hasNameColumn}
          onMap={(column, field) => setSheet({ ...sheet, mapping: remap(sheet.mapping, column, field) })}
        />
      ) : (
        <div className="space-y-4 p-5">
          <ImportDropZone busy={busy} onFile={(file) => void read(file)} />
          {error !== "" && (
            <div data-import-error className="rounded-lg bg-danger-soft px-3 py-2 text-[13px] text-danger">
              {error}
            </div>
          )}
          {success !== "" && (
            <div data-import-success className="rounded-lg bg-ok-soft px-3 py-2 text-[13px] text-ok">
              {success}
            </div>
          )}
          <ImportHelp />
          <button
            type="button"
            className="text-[13px] font-medium text-accent hover:underline"
            onClick={() => {
              close();
              onPaste?.();
            }}
          >
            Ou coller une simple liste de noms
          </button>
        </div>
      )}
    </Modal>
  );
}
