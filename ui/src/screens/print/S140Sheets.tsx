import type { Week } from "../../data/schema";
import { translator, type PrintLanguage } from "../../domain/print/languages";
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
}

export function S140Sheets({ congregation, weeks, programs, meetingTime, auxClass, names, language }: S140SheetsProps) {
  const t = translator(s140Texts, language);
  const views = weeks.map((weekOf) => {
    const week = Object.hasOwn(programs, weekOf) ? programs[weekOf] : undefined;
    return { weekOf, view: s140Week(weekOf, week, { meetingTime, auxClass, language, t, nameOf: names(weekOf) }) };
  });
  const sheets: (typeof views)[] = [];
  for (let i = 0; i < views.length; i += 2) sheets.push(views.slice(i, i + 2));
  return (
    <div className="px-10 pb-10 print:p-0" data-s140-sheets data-printed>
      <FitWidth width={A4_WIDTH_PX}>
        {sheets.map((group, i) => (
          <S140Sheet key={group[0].weekOf} congregation={congregation} title={t("title")} weeks={group} breakAfter={i < sheets.length - 1} />
        ))}
      </FitWidth>
    </div>
  );
}
