import { Upload } from "lucide-react";
import { useRef, useState } from "react";
import { cx } from "../../../kit/cx";

const accepted = ".csv,.tsv,.txt,.xlsx,.xls";

/** The dashed zone: a click opens the file picker, a drop reads the first file dropped. */
export function ImportDropZone({ busy, onFile }: { busy: boolean; onFile: (file: File) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  return (
    <div
      data-import-zone
      role="button"
      tabIndex={0}
      aria-busy={busy}
      onClick={() => input.current?.click()}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") input.current?.click();
      }}
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        const file = e.dataTransfer.files[0];
        if (file && !busy) onFile(file);
      }}
      className={cx(
        "flex cursor-pointer flex-col items-center gap-1.5 rounded-xl border-2 border-dashed border-line px-6 py-8 text-center transition",
        over && "border-accent bg-accent-soft",
        busy && "pointer-events-none opacity-50",
      )}
    >
      <Upload size={22} aria-hidden="true" className="text-muted" />
      <div className="text-[13.5px] font-medium">{busy ? "Lecture…" : "Choisir un fichier CSV ou Excel"}</div>
      <div className="text-[12.5px] text-muted">ou le déposer ici</div>
      <input
        ref={input}
        type="file"
        accept={accepted}
        data-import-file
        className="hidden"
        onClick={(e) => e.stopPropagation()}
        onChange={(e) => {
          const file = e.target.files?.[0];
          // Cleared so that choosing the same file again reads it again.
          e.target.value = "";
          if (file) onFile(file);
        }}
      />
    </div>
  );
}
