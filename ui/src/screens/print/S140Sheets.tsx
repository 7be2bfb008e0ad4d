import { useCallback, useMemo, useState } from "react";
import type { Week } from "../../data/schema";
import { translator, type PrintLanguage } from "../../domain/print/languages";
import { s140SheetGroups } from "../../domain/print/s140Fit";
import { s140Texts } from "../../domain/print/s140Texts";
import { s140Week, type NameOf } from "../../domain/print/s140Week";
import { A4_WIDTH_PX, FitWidth } from "./FitWidth";
import { S140Sheet } from "./S140Sheet";

export interface S140SheetsProps {
  congregation: string;
  weeks: readonly string[];
  programs: Readonly<Record<string, Week>>;
  meetingTime: unknown;
  auxClass: boolean;
  /** The name of a slot key in a week. */
  names: (weekOf: string) => NameOf;
  language: PrintLanguage;
  /** Whether the sheets' faces are in, so that their fit is final. */
  measured: boolean;
}

export function S140Sheets({ congregation, weeks, programs, meetingTime, auxClass, names, language, measured }: S140SheetsProps) {
  const t = translator(s140Texts, language);
  const views = weeks.map((weekOf) => {
    const week = Object.hasOwn(programs, weekOf) ? programs[weekOf] : undefined;
    return { weekOf, view: s140Week(weekOf, week, { meetingTime, auxClass, language, t, nameOf: names(weekOf) }) };
  });
  // The pairs that fit no page, for what is printed now: other texts are measured again.
  const printed = JSON.stringify([congregation, t("title"), views]);
  const [overflow, setOverflow] = useState<{ printed: string; alone: ReadonlySet<number> }>({ printed, alone: new Set() });
  const alone = useMemo(() => (overflow.printed === printed ? overflow.alone : new Set<number>()), [overflow, printed]);
  const split = useCallback(
    (first: number) =>
      setOverflow((o) => {
        const before = o.printed === printed ? o.alone : new Set<number>();
        return before.has(first) ? o : { printed, alone: new Set([...before, first]) };
      }),
    [printed],
  );
  const sheets = s140SheetGroups(views.length, alone);
  return (
    <div className="px-10 pb-10 print:p-0" data-s140-sheets data-printed>
      <FitWidth width={A4_WIDTH_PX}>
        {sheets.map((group, i) => (
          <S140Sheet
            key={group.map((w) => views[w].weekOf).join()}
            congregation={congregation}
            title={t("title")}
            weeks={group.map((w) => views[w])}
            breakAfter={i < sheets.length - 1}
            measured={measured}
            onOverflow={group.length > 1 ? () => split(group[0]) : undefined}
          />
        ))}
      </FitWidth>
    </div>
  );
}
