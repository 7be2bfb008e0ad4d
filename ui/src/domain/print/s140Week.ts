// What one week of the printed midweek schedule shows, row by row, before any
// drawing: the components only lay these lines out.

import type { Part, Week } from "../../data/schema";
import { hasEvent } from "../slots";
import type { Section } from "../vocabulary";
import { weekRangeIn } from "./dateTexts";
import type { PrintLanguage, Translate } from "./languages";
import { s140Times } from "./times";

export const s140Sections: readonly Section[] = ["treasures", "apply", "living"];

export interface S140Row {
  type: "row";
  time: string;
  title: string;
  /** The part's length, drawn grey after the title: "(10 min)". */
  note?: string;
  label: string;
  auxName: string;
  name: string;
  /** Drawn with the auxiliary-class column. */
  withAux: boolean;
}

export interface S140Band {
  type: "band";
  section: Section;
  text: string;
  auxRoom: string;
  mainHall: string;
  withAux: boolean;
}

export type S140Line = S140Row | S140Band;

export interface S140WeekView {
  heading: string;
  /** The event or the "not published" text, for a week printed without its programme. */
  notice?: string;
  chairmanLabel: string;
  chairman: string;
  lines: S140Line[];
}

/** The assignee's name of a slot key in this week. */
export type NameOf = (slotKey: string) => string;

const joinNames = (...names: string[]) => names.filter((n) => n !== "").join(" / ");

export function s140Heading(weekOf: string, week: Week | undefined, language: PrintLanguage): string {
  const range = weekRangeIn(weekOf, language).toUpperCase();
  const reading = week?.midweek?.bibleReading;
  return typeof reading === "string" && reading !== "" ? `${range} | ${reading.toUpperCase()}` : range;
}

function songTitle(t: Translate, number: unknown): string {
  return typeof number === "number" && Number.isFinite(number) && number !== 0 ? `${t("song")} ${number}` : t("song");
}

export function s140Week(
  weekOf: string,
  week: Week | undefined,
  options: { meetingTime: unknown; auxClass: boolean; language: PrintLanguage; t: Translate; nameOf: NameOf },
): S140WeekView {
  const { auxClass, t, nameOf } = options;
  const heading = s140Heading(weekOf, week, options.language);
  const chairmanLabel = t("chairman");
  const midweek = week?.midweek;
  if (hasEvent(week) || !midweek) {
    return { heading, notice: hasEvent(week) ? (week!.event as string) : t("notPublished"), chairmanLabel, chairman: "", lines: [] };
  }
  const parts: Part[] = Array.isArray(midweek.parts) ? midweek.parts.filter((p) => p !== null && typeof p === "object") : [];
  const songs = Array.isArray(midweek.songs) ? midweek.songs : [];
  const times = s140Times(options.meetingTime, parts);
  const row = (fields: Partial<S140Row> & { time: string; title: string }): S140Row => ({
    type: "row",
    label: "",
    auxName: "",
    name: "",
    withAux: auxClass,
    ...fields,
  });

  const lines: S140Line[] = [
    row({
      time: times.song1,
      title: songTitle(t, songs[0]),
      label: auxClass ? t("auxCounselor") : "",
      name: auxClass ? nameOf("mw.auxCounselor") : "",
      withAux: false,
    }),
    row({ time: times.opening, title: t("opening"), label: t("prayer"), name: nameOf("mw.prayerOpen"), withAux: false }),
  ];

  for (const section of s140Sections) {
    const inSection = parts.map((part, i) => ({ part, time: times.parts[i] })).filter(({ part }) => part.section === section);
    if (inSection.length === 0) continue;
    const rooms = auxClass && section !== "living";
    lines.push({
      type: "band",
      section,
      text: t(section),
      auxRoom: rooms ? t("auxRoom") : "",
      mainHall: rooms ? t("mainHall") : "",
      withAux: auxClass,
    });
    if (section === "living") lines.push(row({ time: times.song2, title: songTitle(t, songs[1]) }));
    for (const { part, time } of inSection) {
      const base = `mw.part.${part.n}`;
      const pair = (key: string) => joinNames(nameOf(key), nameOf(key + ".assistant"));
      let label = "";
      let auxName = "";
      let name: string;
      switch (part.kind) {
        case "reading":
          label = t("student");
          auxName = auxClass ? nameOf(base + ".aux") : "";
          name = nameOf(base);
          break;
        case "student":
          label = part.maleOnly === true ? t("student") : t("studentAssistant");
          auxName = auxClass ? pair(base + ".aux") : "";
          name = pair(base);
          break;
        case "cbs":
          label = t("conductorReader");
          name = joinNames(nameOf(base), nameOf(base + ".reader"));
          break;
        default:
          name = nameOf(base);
      }
      lines.push(
        row({ time, title: `${part.n}. ${part.title ?? ""}`, note: `(${t("minutes", { n: part.minutes })})`, label, auxName, name }),
      );
    }
    if (section === "living") {
      lines.push(row({ time: times.concluding, title: t("concluding") }));
      lines.push(row({ time: times.song3, title: songTitle(t, songs[2]), label: t("prayer"), name: nameOf("mw.prayerClose") }));
    }
  }
  return { heading, chairmanLabel, chairman: nameOf("mw.chairman"), lines };
}
