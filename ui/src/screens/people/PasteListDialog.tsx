import { useEffect, useRef, useState, type ClipboardEvent } from "react";
import { Badge } from "../../kit/Badge";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { inputStyle } from "../../kit/inputStyle";
import { Modal } from "../../kit/Modal";
import { useWriteOnce } from "../../kit/useWriteOnce";
import { useHeldEdit } from "../../data/hooks";
import { openImportOffPage, type ImportOffPage } from "../../domain/import/importOffPage";
import { importProgressText } from "../../domain/import/importTexts";
import { mayPassRowBound, pasteRolesText, type PasteView } from "../../domain/import/pastedLines";
import { statusLabels } from "../../domain/vocabulary";
import { useImportWriter } from "./import/useImportWriter";

const placeholder = "Jean; Morel; M; ancien\nLéa; Morel; F; proclamateur pionnier permanent";

/** The view of one text, as the worker read it. */
interface ReadText {
  text: string;
  view: PasteView;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function PasteListDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  // Kept between openings; cleared once the people are added.
  const [text, setText] = useState("");
  const textNow = useRef(text);
  textNow.current = text;
  // The lines are read, bounded and turned into writes by the import's worker, as a file's rows are.
  const offPage = useRef<ImportOffPage | undefined>(undefined);
  const [read, setRead] = useState<ReadText | undefined>(undefined);
  // A text is being read: the next one waits for it, so that only the latest is read again.
  const reading = useRef(false);
  // Bumped when a reading ends for a worker no longer current, so that the latest text is read by the new one.
  const [retry, setRetry] = useState(0);
  const applying = useRef(false);
  useEffect(() => {
    const session = openImportOffPage();
    offPage.current = session;
    return () => {
      offPage.current = undefined;
      // A list being written keeps its worker until its last slice.
      if (!applying.current) session.close();
    };
  }, []);

  const writing = useWriteOnce(open);
  const writer = useImportWriter("list");

  useEffect(() => {
    const session = offPage.current;
    if (!session || reading.current || writing.busy || read?.text === text) return;
    reading.current = true;
    const settle = (view: PasteView) => {
      reading.current = false;
      if (offPage.current === session) setRead({ text, view });
      else setRetry((r) => r + 1);
    };
    session.paste(text).then(settle, (e: unknown) => settle({ count: 0, first: [], notices: [errorText(e)] }));
  }, [text, read, writing.busy, retry]);

  // A paste of more lines than the list reads goes to the worker first, and
  // the box keeps only the rows read: laying out the rest stalled the page
  // for a second at 50,000 lines. The notice still counts every line.
  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const session = offPage.current;
    const pasted = e.clipboardData.getData("text/plain");
    if (!session || writing.busy || !mayPassRowBound(pasted)) return;
    e.preventDefault();
    const el = e.currentTarget;
    const before = el.value;
    const whole = before.slice(0, el.selectionStart) + pasted + before.slice(el.selectionEnd);
    session.paste(whole).then(
      (view) => {
        const shown = view.kept === undefined ? whole : whole.slice(0, view.kept);
        // Typing since the paste wins; the text typed is read as usual.
        if (textNow.current !== before) return;
        setText(shown);
        setRead({ text: shown, view });
      },
      () => {
        if (textNow.current === before) setText(whole);
      },
    );
  };

  const current = read !== undefined && read.text === text ? read.view : undefined;
  const n = current?.count ?? 0;

  const add = (atClose = false) =>
    writing.once(() => {
      const session = offPage.current;
      if (!session || !current) return;
      applying.current = true;
      return writer
        .write(session, current.count, atClose)
        .then(
          () => {
            setText("");
            onClose();
          },
          (e: unknown) => setRead({ text, view: { ...current, notices: [...current.notices, errorText(e)] } }),
        )
        .finally(() => {
          applying.current = false;
          if (offPage.current !== session) session.close();
        });
    });

  // Names typed or pasted and not added are asked about at the window's
  // close, added on "Enregistrer" as the button would. A text still being
  // read, or with no name in it, keeps the window open; a signal never
  // starts the writes, it names the list for the next start. Once the dialog
  // is closed ("Annuler"), the text kept for the next opening is nobody's
  // work: the close neither asks about it nor adds it.
  useHeldEdit(
    () => (open && n > 0 ? add(true) : undefined),
    "form",
    () => open && text.trim() !== "" && !writing.busy,
    "list",
    { blocked: (choice) => choice === "discard" || n === 0 },
  );

  return (
    <Modal
      open={open}
      onClose={onClose}
      typed={text.trim() !== "" && !writing.busy}
      title="Importer une liste"
      width={580}
      footer={
        <>
          {writer.progress && (
            <span role="status" data-import-progress className="mr-auto self-center text-[13px] text-muted">
              {importProgressText(writer.progress.written, writer.progress.total)}
            </span>
          )}
          <Button onClick={onClose}>Annuler</Button>
          <Button variant="primary" data-paste-apply disabled={n === 0 || writing.busy} onClick={() => add()}>
            {`Ajouter ${n} personne${n > 1 ? "s" : ""}`}
          </Button>
        </>
      }
    >
      <div className="p-5">
        <p className="text-[13px] text-muted">
          Une personne par ligne : <code className="rounded bg-ink/6 px-1 font-mono text-[12px]">Prénom; Nom; F ou M; statut</code>. Le
          statut accepte ancien, assistant, proclamateur, non baptisé, élève, avec « pionnier permanent » ou « pionnier auxiliaire » en
          option. Un export CSV d’un autre logiciel fonctionne aussi.
        </p>
        <textarea
          autoFocus
          rows={8}
          aria-label="Liste"
          className={cx(inputStyle, "mt-3 h-auto py-2 font-mono text-[12.5px]")}
          placeholder={placeholder}
          value={text}
          readOnly={writing.busy}
          onChange={(e) => setText(e.target.value)}
          onPaste={onPaste}
        />
        {current?.notices.map((notice) => (
          <p key={notice} data-paste-notice className="mt-2 rounded-lg bg-apply-soft px-3 py-2 text-[12.5px] text-apply">
            {notice}
          </p>
        ))}
        {current && current.count > 0 && (
          <p data-paste-roles className="mt-3 text-[12.5px] text-muted">
            {pasteRolesText(current.count, current.sisters ?? 0)}
          </p>
        )}
        <div className="mt-3 flex flex-wrap gap-1.5" data-paste-preview aria-busy={current === undefined}>
          {current?.first.map((l, i) => (
            <Badge key={i} tone={l.gender === "F" ? "danger" : "accent"}>
              {`${l.first} ${l.last} · ${statusLabels[l.status]}`}
            </Badge>
          ))}
        </div>
      </div>
    </Modal>
  );
}
