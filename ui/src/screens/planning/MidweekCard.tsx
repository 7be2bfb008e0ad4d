import { memo } from "react";
import { publisherSite } from "../../domain/publisher";
import { BookOpen, Music, PenLine } from "lucide-react";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";
import { cx } from "../../kit/cx";
import type { Slot } from "../../domain/slots";
import { sectionTitles, type Section } from "../../domain/vocabulary";
import { optList, type Midweek } from "../../data/schema";
import { roleLabel, sectionColors } from "./board";
import type { ChipProps } from "./chipProps";
import { SlotChip } from "./SlotChip";

export interface MidweekCardProps {
  midweek: Midweek | undefined;
  slots: readonly Slot[];
  when: string;
  auxClass: boolean;
  chip: ChipProps;
  /** False in a build that never fetches the publications itself. */
  checks: boolean;
  onManual: () => void;
}

const sections: Section[] = ["treasures", "apply", "living"];

// Drawn again only when its own inputs change, not when a dialog opens.
export const MidweekCard = memo(function MidweekCard({ midweek, slots, when, auxClass, chip, checks, onManual }: MidweekCardProps) {
  const songs = midweek ? optList(midweek.songs).filter((n) => typeof n === "number" && n !== 0) : [];
  const heading = (
    <div className="flex flex-wrap items-center gap-x-3 gap-y-1">
      <h2 className="font-display text-[16px] font-semibold">
        Vie et ministère<span className="font-normal text-muted"> · {when}</span>
      </h2>
      {midweek && typeof midweek.bibleReading === "string" && midweek.bibleReading !== "" && (
        <span className="rounded-full bg-ink/6 px-2 py-0.5 text-[12px] text-muted">{midweek.bibleReading}</span>
      )}
      {midweek && (
        <span className="inline-flex items-center text-[12px] text-muted">
          <Music size={13} aria-hidden="true" /> Cantiques {songs.join(" · ")}
        </span>
      )}
    </div>
  );

  if (!midweek) {
    return (
      <Card className="p-5" data-card="midweek">
        {heading}
        <div className="flex flex-col items-center px-6 py-10 text-center">
          <BookOpen size={22} className="text-faint" aria-hidden="true" />
          <p className="mt-3 max-w-md text-[13px] text-muted">
            {checks
              ? `Le cahier de cette semaine n’est pas encore importé. Il le sera automatiquement dès sa publication sur ${publisherSite}.`
              : "Le cahier de cette semaine n’est pas encore importé. Importez-le avec « Importer un EPUB » dans Publications."}
          </p>
          <Button size="sm" className="mt-4" icon={<PenLine size={14} aria-hidden="true" />} onClick={onManual}>
            Saisir le programme à la main
          </Button>
        </div>
      </Card>
    );
  }

  const openers = slots.filter((s) => s.meeting === "midweek" && s.partN === undefined && s.key !== "mw.prayerClose");
  const closing = slots.find((s) => s.key === "mw.prayerClose");
  const parts = optList(midweek.parts).filter((p) => p && typeof p === "object");

  return (
    <Card className="p-5" data-card="midweek">
      {heading}
      <div className="mt-4 grid grid-cols-3 gap-3">
        {openers.map((slot) => (
          <div key={slot.key} className="min-w-0">
            <div className="mb-1 text-[11.5px] text-muted">{slot.key === "mw.prayerOpen" ? "Prière" : slot.label}</div>
            <SlotChip slot={slot} {...chip} />
          </div>
        ))}
      </div>
      {sections.map((section) => {
        const inSection = parts.filter((p) => p.section === section);
        if (inSection.length === 0) return null;
        const colors = sectionColors[section];
        return (
          <section key={section} className={cx("mt-5 border-l-[3px] pl-3", colors.border)}>
            <span className={cx("inline-block rounded-full px-2.5 py-0.5 text-[12px] font-semibold", colors.soft, colors.text)}>
              {sectionTitles[section]}
            </span>
            {inSection.map((part, i) => {
              const partSlots = slots.filter((s) => s.partN === part.n);
              const split = auxClass && partSlots.some((s) => s.aux);
              const chips = (list: Slot[]) =>
                list.map((slot) => <SlotChip key={slot.key} slot={slot} role={roleLabel(slot)} {...chip} />);
              return (
                <div key={`${part.n}-${i}`} className="flex items-start justify-between gap-4 border-b border-line/60 py-2.5 last:border-b-0" data-part={part.n}>
                  <div className="min-w-0 flex-1">
                    <div className="text-[13.5px]">
                      <span className="font-medium">
                        {part.n}. {part.title}
                      </span>{" "}
                      <span className="text-muted">({part.minutes} min)</span>
                    </div>
                    {typeof part.detail === "string" && part.detail !== "" && (
                      <div data-selectable className="line-clamp-2 text-[12px] text-muted select-text" title={part.detail}>
                        {part.detail}
                      </div>
                    )}
                  </div>
                  <div className="flex max-w-[72%] flex-col items-end gap-1.5">
                    {split ? (
                      <>
                        <div className="flex flex-wrap items-center justify-end gap-1.5">
                          <span className="text-[11px] text-faint">Principale</span>
                          {chips(partSlots.filter((s) => !s.aux))}
                        </div>
                        <div className="flex flex-wrap items-center justify-end gap-1.5">
                          <span className="text-[11px] text-faint">Classe aux.</span>
                          {chips(partSlots.filter((s) => s.aux))}
                        </div>
                      </>
                    ) : (
                      <div className="flex flex-wrap items-center justify-end gap-1.5">{chips(partSlots)}</div>
                    )}
                  </div>
                </div>
              );
            })}
          </section>
        );
      })}
      {closing && (
        <div className="mt-4 flex items-center justify-between gap-4 border-t border-line pt-3">
          <span className="text-[13.5px] font-medium">Prière de conclusion</span>
          <SlotChip slot={closing} {...chip} />
        </div>
      )}
    </Card>
  );
});
