import { Printer } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { api } from "../../bridge/api";
import { useAssignments, usePeople, usePrograms, useSettings } from "../../data/hooks";
import { monthLabel } from "../../domain/dates";
import { printLanguageOf } from "../../domain/print/languages";
import { monthWeeks, printMonth } from "../../domain/print/month";
import { slotName } from "../../domain/print/readers";
import { Button } from "../../kit/Button";
import { PageHeader } from "../../kit/PageHeader";
import { Select } from "../../kit/Select";
import { MonthlyList } from "./MonthlyList";
import { usePrintFaces } from "./printFaces";
import { S140Sheets } from "./S140Sheets";

export type Kind = "midweek" | "weekend" | "duties";

const offsets = [-1, 0, 1, 2, 3];

const kinds: { value: Kind; label: string }[] = [
  { value: "midweek", label: "Vie et ministère (S-140)" },
  { value: "weekend", label: "Réunion publique" },
  { value: "duties", label: "Services" },
];

const nextFrame = () =>
  new Promise<void>((done) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => done()) : setTimeout(done, 0)));

async function print() {
  // Every font the page waits for is in, and the fit that followed the faces
  // is drawn (a sheet split in two draws its sheets in the frame after).
  await (document.fonts?.ready ?? Promise.resolve());
  await nextFrame();
  await nextFrame();
  // The print dialog is the web view's own; nothing comes back to show.
  await api.app.print();
}

const printoutNames: Record<Kind, string> = {
  midweek: "Programme de réunion",
  weekend: "Réunion publique",
  duties: "Services",
};

/** The name of a printout, which the PDF takes as its title: "Programme de réunion – décembre 2026". */
export function printoutTitle(kind: Kind, year: number, month: number): string {
  return `${printoutNames[kind]} – ${monthLabel(year, month).toLowerCase()}`;
}

export function PrintScreen() {
  const [offset, setOffset] = useState(0);
  const [kind, setKind] = useState<Kind>("midweek");
  const people = usePeople();
  const programs = usePrograms();
  const assignments = useAssignments();
  const settings = useSettings();

  const measured = usePrintFaces(kind === "midweek" ? "s140" : "list");
  // A click before the faces are in prints once the printout is fitted with them.
  const [printAsked, setPrintAsked] = useState(false);
  useEffect(() => {
    if (!printAsked || !measured) return;
    setPrintAsked(false);
    void print().catch(() => {});
  }, [printAsked, measured]);

  const month = useMemo(() => printMonth(offset), [offset]);
  const weeks = useMemo(() => monthWeeks(month), [month]);
  const title = printoutTitle(kind, month.year, month.month);
  useEffect(() => {
    const before = document.title;
    document.title = title;
    return () => {
      document.title = before;
    };
  }, [title]);
  const names = useCallback(
    (weekOf: string) => (slotKey: string) => slotName({ people, assignments }, weekOf, slotKey),
    [people, assignments],
  );

  return (
    <>
      <PageHeader
        title="Imprimer"
        subtitle={kind === "midweek" ? "Formulaire officiel S-140, deux semaines par page." : "Programme mensuel prêt à afficher ou à envoyer."}
        actions={
          <>
            <div className="w-40">
              <Select aria-label="Mois" value={offset} onChange={(e) => setOffset(Number(e.target.value))}>
                {offsets.map((o) => {
                  const m = printMonth(o);
                  return (
                    <option key={o} value={o}>
                      {monthLabel(m.year, m.month)}
                    </option>
                  );
                })}
              </Select>
            </div>
            <div className="w-60">
              <Select aria-label="Programme" value={kind} onChange={(e) => setKind(e.target.value as Kind)}>
                {kinds.map((k) => (
                  <option key={k.value} value={k.value}>
                    {k.label}
                  </option>
                ))}
              </Select>
            </div>
            <Button variant="primary" icon={<Printer size={16} aria-hidden="true" />} onClick={() => setPrintAsked(true)}>
              Imprimer ou PDF
            </Button>
          </>
        }
      />
      {kind === "midweek" ? (
        <S140Sheets
          congregation={settings.name}
          weeks={weeks}
          programs={programs}
          meetingTime={settings.midweekTime}
          auxClass={settings.auxClass === true}
          names={names}
          language={printLanguageOf(settings.language)}
          measured={measured}
        />
      ) : (
        <MonthlyList kind={kind} month={month} weeks={weeks} programs={programs} settings={settings} names={names} measured={measured} />
      )}
    </>
  );
}
