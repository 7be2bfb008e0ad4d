import { useEffect, useRef, useState } from "react";
import { Button } from "../../../kit/Button";
import { Modal } from "../../../kit/Modal";
import { useWriteOnce } from "../../../kit/useWriteOnce";
import { sortPeople, useHeldEdit, usePeople } from "../../../data/hooks";
import type { Person } from "../../../data/schema";
import type { ImportField, ImportMapping } from "../../../domain/import/headers";
import { openImportOffPage, type ImportOffPage } from "../../../domain/import/importOffPage";
import type { PlanView, SheetView } from "../../../domain/import/importSession";
import { importButtonText, importProgressText, importSuccessText } from "../../../domain/import/importTexts";
import { chosenState, remap } from "../../../domain/import/readImportFile";
import { ImportDropZone } from "./ImportDropZone";
import { ImportHelp } from "./ImportHelp";
import { ImportMappingStep } from "./ImportMappingStep";
import { useImportWriter } from "./useImportWriter";

export interface ImportPeopleDialogProps {
  open: boolean;
  onClose: () => void;
  /** The link to the paste list; the dialog closes first. */
  onPaste?: () => void;
}

const nameFields: ImportField[] = ["firstName", "lastName", "fullName"];

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** A plan and what it was made from: it shows only while both are current. */
interface MadePlan {
  view: PlanView;
  mapping: ImportMapping;
  people: Readonly<Record<string, Person>>;
}

/** "Importer des personnes": a file, its column mapping, the preview, the writes. */
export function ImportPeopleDialog({ open, onClose, onPaste }: ImportPeopleDialogProps) {
  // Sorted only when a plan is asked for: the records change on every slice of an import being written.
  const people = usePeople();
  const peopleNow = useRef(people);
  peopleNow.current = people;
  // The file is read and planned in a worker of its own, ended with the sheet.
  const offPage = useRef<ImportOffPage | undefined>(undefined);
  const [sheet, setSheet] = useState<SheetView | undefined>(undefined);
  const [plan, setPlan] = useState<MadePlan | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");

  // The worker whose plan is being written: closing the dialog meanwhile never cuts the writes short.
  const applying = useRef<ImportOffPage | undefined>(undefined);
  const drop = () => {
    if (offPage.current !== applying.current) offPage.current?.close();
    offPage.current = undefined;
    setSheet(undefined);
    setPlan(undefined);
  };
  useEffect(
    () => () => {
      if (offPage.current !== applying.current) offPage.current?.close();
    },
    [],
  );
  // One import per sheet read: a second click would import the plan again.
  const writing = useWriteOnce(sheet);
  const writer = useImportWriter();

  // Derived from the sheet and the stored people, never kept: a change made
  // by another computer shows as soon as the worker planned it again.
  useEffect(() => {
    const session = offPage.current;
    if (!sheet || !session || !plan || writing.busy || (plan.mapping === sheet.mapping && plan.people === people)) return;
    let current = true;
    const mapping = sheet.mapping;
    session.plan(mapping, sortPeople(people)).then(
      (view) => {
        if (current) setPlan({ view, mapping, people });
      },
      (e: unknown) => {
        if (!current) return;
        drop();
        setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [sheet, people, plan, writing.busy]);

  const stale = !sheet || !plan || plan.mapping !== sheet.mapping || plan.people !== people;
  const hasNameColumn = sheet !== undefined && sheet.mapping.some((f) => f !== null && nameFields.includes(f));
  const created = plan?.view.counts.create ?? 0;
  const updated = plan?.view.counts.update ?? 0;

  const close = () => {
    drop();
    setError("");
    setSuccess("");
    onClose();
  };

  const read = async (file: File) => {
    // The file as it is now, to know whether it changed before the worker read it.
    const chosen = chosenState(file);
    drop();
    setError("");
    setSuccess("");
    setBusy(true);
    const session = openImportOffPage();
    offPage.current = session;
    try {
      const view = await session.read(file, chosen);
      const planned = peopleNow.current;
      const first = await session.plan(view.mapping, sortPeople(planned));
      if (offPage.current !== session) return;
      setSheet(view);
      setPlan({ view: first, mapping: view.mapping, people: planned });
    } catch (e) {
      if (offPage.current !== session) return;
      drop();
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const apply = (atClose = false) =>
    writing.once(() => {
      const session = offPage.current;
      if (!session) return;
      // The writes stay in the worker: each slice is fetched, then written in a transaction of its own.
      applying.current = session;
      const shown = () => offPage.current === session;
      return writer
        .write(session, plan?.view.writes ?? 0, atClose)
        .then(
          (counts) => {
            if (!shown()) return;
            drop();
            setSuccess(importSuccessText(counts.created, counts.updated));
          },
          (e: unknown) => {
            if (!shown()) return;
            drop();
            setError(errorText(e));
          },
        )
        .finally(() => {
          applying.current = undefined;
          session.close();
        });
    });

  // A file read and its columns chosen but not imported is asked about at
  // the window's close; "Enregistrer" imports it as the button would.
  // Columns that leave nothing to import (every row already in the list as
  // it is) are no work left: nothing is asked. One still planning, or
  // without a name column, keeps the window open on "Enregistrer"; a signal
  // never starts an import, it names it for the next start.
  const canApply = hasNameColumn && !stale && created + updated > 0 && !writing.busy;
  const nothingLeft = hasNameColumn && !stale && created + updated === 0;
  useHeldEdit(
    () => (open && canApply ? apply(true) : undefined),
    "form",
    () => sheet !== undefined && !writing.busy && !nothingLeft,
    "import",
    { blocked: (choice) => choice === "discard" || !canApply },
  );

  const footer = sheet ? (
    <>
      {writer.progress && (
        <span role="status" data-import-progress className="mr-auto self-center text-[13px] text-muted">
          {importProgressText(writer.progress.written, writer.progress.total)}
        </span>
      )}
      <Button onClick={drop} disabled={writing.busy}>Autre fichier</Button>
      <Button
        variant="primary"
        data-import-apply
        disabled={!canApply}
        onClick={() => apply()}
      >
        {importButtonText(created, updated)}
      </Button>
    </>
  ) : (
    <Button onClick={close}>Fermer</Button>
  );

  return (
    <Modal
      open={open}
      onClose={close}
      typed={sheet !== undefined && !writing.busy && !nothingLeft}
      title="Importer des personnes"
      width={sheet ? 760 : 560}
      footer={footer}
    >
      {sheet && plan ? (
        <ImportMappingStep
          sheet={sheet}
          plan={plan.view}
          planning={stale}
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
