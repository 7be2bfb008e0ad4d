import { memo, useEffect, useState, type ReactNode } from "react";
import { Card } from "../../kit/Card";
import { Input } from "../../kit/Input";
import { addDays } from "../../domain/dates";
import { cutText, longField, wholeOf } from "../../domain/valueBound";
import { storedText } from "../../data/store";
import type { Slot } from "../../domain/slots";
import { personName } from "../../domain/vocabulary";
import { optList, type Outgoing, type Person, type Week, type Weekend } from "../../data/schema";
import type { ChipProps } from "./chipProps";
import { SlotChip } from "./SlotChip";

export interface WeekendCardProps {
  week: string;
  program: Week | undefined;
  slots: readonly Slot[];
  when: string;
  people: readonly Person[];
  chip: ChipProps;
  /** False in a build that never fetches the publications itself. */
  checks: boolean;
  onWeekend: (weekend: Weekend) => void;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 border-b border-line/60 py-2.5 last:border-b-0">
      <span className="text-[13.5px] font-medium">{label}</span>
      {children}
    </div>
  );
}

// Drawn again only when its own inputs change, not when a dialog opens.
export const WeekendCard = memo(function WeekendCard({ week, program, slots, when, people, chip, checks, onWeekend }: WeekendCardProps) {
  const weekend = program?.weekend && typeof program.weekend === "object" ? program.weekend : undefined;
  const shown = typeof weekend?.talkTitle === "string" ? weekend.talkTitle : "";
  // A stored title longer than the field holds (another computer, an older
  // build) is shown cut, said so, and kept whole until changed.
  const stored = wholeOf(shown, storedText("programs", week, "weekend", "talkTitle"));
  const [title, setTitle] = useState(() => cutText(stored));
  useEffect(() => setTitle(cutText(stored)), [week, stored]);

  const saveTitle = (typed: string) => {
    const text = longField(stored, typed).value;
    if (text === stored) return;
    const { talkTitle: _old, ...rest } = weekend ?? {};
    onWeekend(text === "" ? rest : { ...rest, talkTitle: text });
  };

  const slot = (key: string) => slots.find((s) => s.key === key);
  const chipRow = (key: string, label: string) => {
    const s = slot(key);
    return s ? (
      <Row key={key} label={label}>
        <SlotChip slot={s} {...chip} />
      </Row>
    ) : null;
  };

  const sunday = addDays(week, 6);
  const outgoing: { person: Person; talk: Outgoing }[] = [];
  for (const person of people) {
    for (const talk of optList(person.outgoing)) {
      if (talk && typeof talk.date === "string" && talk.date >= week && talk.date <= sunday) outgoing.push({ person, talk });
    }
  }
  const wtSong = typeof weekend?.wtSong === "number" && weekend.wtSong !== 0 ? weekend.wtSong : undefined;
  const wtTitle = typeof weekend?.wtTitle === "string" && weekend.wtTitle !== "" ? weekend.wtTitle : undefined;

  return (
    <Card className="p-5" data-card="weekend">
      <h2 className="font-display text-[16px] font-semibold">
        Réunion publique<span className="font-normal text-muted"> · {when}</span>
      </h2>
      <div className="mt-3 flex flex-col">
        <div className="text-[11.5px] text-muted">Discours public</div>
        <Input
          data-talk-title
          value={title}
          longStored={longField(stored, title).long}
          placeholder="Titre du discours…"
          onChange={(e) => setTitle(e.target.value)}
          onLeave={saveTitle}
          className="mt-1 font-medium"
        />
      </div>
      {chipRow("we.speaker", "Orateur")}
      {outgoing.length > 0 && (
        <div className="border-b border-line/60 py-2.5">
          <div className="text-[11.5px] text-muted">Discours à l’extérieur</div>
          {outgoing.map(({ person, talk }, i) => (
            <div key={`${person.id}-${i}`} className="text-[13px]">
              <span className="font-semibold">{personName(person)}</span> · {talk.congregation}
              {typeof talk.talk === "number" ? ` · n° ${talk.talk}` : ""}
            </div>
          ))}
        </div>
      )}
      {chipRow("we.chairman", "Président")}
      <div className="border-b border-line/60 py-2.5">
        <div className="text-[11.5px] text-muted">Étude de la Tour de Garde</div>
        <div className="text-[13.5px]">
          {wtTitle ?? (
            <span className="text-faint">
              {checks ? "Importée automatiquement à la publication" : "À importer avec « Importer un EPUB » dans Publications"}
            </span>
          )}
          {wtSong !== undefined ? ` · Cantique ${wtSong}` : ""}
        </div>
      </div>
      {chipRow("we.wtConductor", "Conducteur")}
      {chipRow("we.wtReader", "Lecteur")}
      {chipRow("we.prayerClose", "Prière de conclusion")}
    </Card>
  );
});
