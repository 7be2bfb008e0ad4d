import { useCallback, useDeferredValue, useMemo, useState } from "react";
import { CalendarOff, Download, Plus, Search, Upload, Users } from "lucide-react";
import { api } from "../../bridge/api";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { EmptyState } from "../../kit/EmptyState";
import { Input } from "../../kit/Input";
import { ExportNotice } from "../../kit/Notice";
import { useExport } from "../../kit/useExport";
import { PageHeader } from "../../kit/PageHeader";
import { unavailability, useAssignmentHistory } from "../../data/history";
import { sortPeople, useAssignments, usePeople, usePrograms } from "../../data/hooks";
import type { Person } from "../../data/schema";
import { thisWeek, toIsoDate } from "../../domain/dates";
import { exportFileName, exportPeopleCsv } from "../../domain/people/exportCsv";
import { filterPeople, type PeopleFilterId } from "../../domain/people/peopleList";
import { draftFromPerson, newPersonDraft, type PersonDraft } from "../../domain/people/personDraft";
import { DeclareAwayDialog } from "./DeclareAwayDialog";
import { FilterBar } from "./FilterBar";
import { ImportPeopleDialog } from "./import/ImportPeopleDialog";
import { PasteListDialog } from "./PasteListDialog";
import { PeopleGrid } from "./PeopleGrid";
import { PersonEditor } from "./PersonEditor";
import { useCardTexts } from "./useCardTexts";
import { agree, counted } from "../../domain/plural";

export function PeopleScreen() {
  // The list follows the stored people in the background: an import's
  // slices, written one after another, never hold the page up to redraw it.
  const records = useDeferredValue(usePeople());
  const people = useMemo(() => sortPeople(records), [records]);
  const programs = usePrograms();
  const assignments = useAssignments();
  const history = useAssignmentHistory(programs, assignments);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<PeopleFilterId>("all");
  const [draft, setDraft] = useState<PersonDraft | undefined>(undefined);
  const [importOpen, setImportOpen] = useState(false);
  const [pasteOpen, setPasteOpen] = useState(false);
  const [awayOpen, setAwayOpen] = useState(false);
  // Filtering is light and the grid draws only the cards in view, so the
  // grid follows each keystroke in the same frame as the field.
  const deferredSearch = search;

  const now = Date.now();
  const today = toIsoDate(now);
  const week = thisWeek(now);
  const month = today.slice(0, 7);

  const kept = useMemo(
    () => filterPeople(people, deferredSearch, filter, { month, week, unavailable: unavailability }),
    [people, deferredSearch, filter, month, week],
  );
  // Card texts depend on the document only, not on the search.
  const cardTexts = useCardTexts(people, history, week, today);

  const openPerson = useCallback((p: Person) => setDraft(draftFromPerson(p)), []);
  const addPerson = () => setDraft(newPersonDraft());
  const exporting = useExport(
    useCallback(() => api.app.saveText(exportFileName(Date.now()), "Tableur CSV", "csv", exportPeopleCsv(people)), [people]),
  );

  const activeCount = people.filter((p) => p.active === true).length;

  return (
    <>
      <PageHeader
        title="Personnes"
        subtitle={`${counted(activeCount, "personne")} ${agree(activeCount, "active")}`}
        actions={
          <>
            <Button icon={<CalendarOff size={15} aria-hidden="true" />} onClick={() => setAwayOpen(true)}>
              Déclarer une absence
            </Button>
            <Button icon={<Upload size={15} aria-hidden="true" />} onClick={() => setImportOpen(true)}>
              Importer
            </Button>
            <Button icon={<Download size={15} aria-hidden="true" />} disabled={people.length === 0 || exporting.busy} onClick={exporting.run}>
              Exporter
            </Button>
            <Button variant="primary" icon={<Plus size={15} aria-hidden="true" />} onClick={addPerson}>
              Ajouter
            </Button>
          </>
        }
      />
      <div className="px-10 pb-10">
        <ExportNotice run={exporting} saved="Liste enregistrée" className="mb-3 text-[13px]" data-testid="export-notice" />
        {people.length === 0 ? (
          <Card>
            <EmptyState
              icon={<Users size={22} aria-hidden="true" />}
              title="Commencez par ajouter les membres"
              text="Indiquez pour chacun ce qu’il peut faire : TVL s’en sert pour proposer les attributions."
              action={
                <div className="flex gap-2">
                  <Button onClick={() => setImportOpen(true)}>Importer depuis Hourglass, NW Scheduler…</Button>
                  <Button variant="primary" onClick={addPerson}>
                    Ajouter une personne
                  </Button>
                </div>
              }
            />
          </Card>
        ) : (
          <>
            <div className="flex flex-wrap items-center gap-3">
              <div className="relative w-64">
                <Search size={15} aria-hidden="true" className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-faint" />
                <Input
                  type="search"
                  data-people-search
                  className="pl-9"
                  placeholder="Rechercher"
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                />
              </div>
              <FilterBar value={filter} onChange={setFilter} />
            </div>
            <PeopleGrid people={kept} texts={cardTexts} search={deferredSearch} onOpen={openPerson} />
          </>
        )}
      </div>

      {draft !== undefined && <PersonEditor draft={draft} onClose={() => setDraft(undefined)} />}
      <ImportPeopleDialog open={importOpen} onClose={() => setImportOpen(false)} onPaste={() => setPasteOpen(true)} />
      <PasteListDialog open={pasteOpen} onClose={() => setPasteOpen(false)} />
      <DeclareAwayDialog open={awayOpen} people={people} onClose={() => setAwayOpen(false)} />
    </>
  );
}
