import { FileUp, RefreshCw } from "lucide-react";
import { useState } from "react";
import { api } from "../../bridge/api";
import type { AutoState, FileImport } from "../../bridge/types";
import { actions } from "../../data/store";
import { useSettings } from "../../data/hooks";
import { fetchesItself, importResultLine, toggleFormat } from "../../domain/publications";
import { publisherSite } from "../../domain/publisher";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { PageHeader } from "../../kit/PageHeader";
import { AutomationLogCard } from "./AutomationLogCard";
import { AutomationSettingsCard } from "./AutomationSettingsCard";
import { TrackedFilesCard } from "./TrackedFilesCard";

export interface PublicationsScreenProps {
  state: AutoState | undefined;
  /** Applies a state answered by a command (the chosen library folder). */
  onState?: (state: AutoState) => void;
}

export function PublicationsScreen({ state, onState }: PublicationsScreenProps) {
  const settings = useSettings();
  const [failure, setFailure] = useState<string | null>(null);
  const [imported, setImported] = useState<FileImport[] | null>(null);
  const title = "Publications et automatisations";
  // The publisher's site is named only once the native side says it is asked.
  const subtitle =
    fetchesItself(state)
      ? `TVL récupère chaque mois les bons fichiers sur ${publisherSite} et remplit le programme. Les attributions ne sont jamais modifiées.`
      : "TVL remplit le programme avec les fichiers des publications. Les attributions ne sont jamais modifiées.";
  // Until the state arrives the screen shows its header, not an empty page.
  if (!state) return <PageHeader title={title} subtitle={subtitle} />;

  // A command's failure text, like a manual import's outcome, is shown until the next command.
  function run<T>(call: () => Promise<T>, then?: (value: T) => void) {
    setFailure(null);
    setImported(null);
    call().then(
      (value) => then?.(value),
      (err: unknown) => setFailure(err instanceof Error ? err.message : String(err)),
    );
  }
  const formats = Array.isArray(state.config.formats) ? (state.config.formats as string[]) : [];

  return (
    <>
      <PageHeader
        title={title}
        subtitle={subtitle}
        actions={
          <>
            <Button icon={<FileUp size={15} aria-hidden="true" />} onClick={() => run(api.auto.importFile, (files) => setImported(Array.isArray(files) ? files : null))}>
              Importer un EPUB
            </Button>
            <Button
              variant="primary"
              disabled={state.running || !fetchesItself(state)}
              icon={<RefreshCw size={15} className={cx(state.running && "animate-spin")} aria-hidden="true" />}
              onClick={() => run(api.auto.run)}
            >
              Vérifier maintenant
            </Button>
          </>
        }
      />
      <div className="px-10 pb-10">
        {failure !== null && (
          <p role="alert" className="mb-4 rounded-lg bg-danger-soft px-4 py-2.5 text-[13px] text-danger">
            {failure}
          </p>
        )}
        {imported !== null && imported.length > 0 && (
          <ul role="status" data-testid="import-results" className="mb-4 flex flex-col gap-1 rounded-lg border border-line bg-card px-4 py-2.5 text-[13px]">
            {imported.map((r, i) => {
              const line = importResultLine(r);
              return (
                <li key={i} data-failed={line.failed} className={cx(line.failed && "text-danger")}>
                  {line.text}
                </li>
              );
            })}
          </ul>
        )}
        <div className="grid grid-cols-1 gap-5 xl:grid-cols-[1.4fr_1fr]">
          <div className="flex min-w-0 flex-col gap-5">
            <TrackedFilesCard
              state={state}
              onOpenFolder={() => run(api.auto.openLibrary)}
              onShowFile={(path) => run(() => api.app.showItem(path))}
            />
            <AutomationLogCard log={state.log} />
          </div>
          <AutomationSettingsCard
            state={state}
            language={String(settings.language)}
            onConfigure={(patch) => run(() => api.auto.configure(patch))}
            onToggleFormat={(f) => run(() => api.auto.configure({ formats: toggleFormat(formats, f) }))}
            onLanguage={(code) => actions.setSetting("language", code)}
            onChooseLibrary={() =>
              run(api.auto.chooseLibrary, (next) => {
                if (next) onState?.(next);
              })
            }
          />
        </div>
      </div>
    </>
  );
}
