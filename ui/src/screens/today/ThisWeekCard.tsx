import { ArrowRight, BookOpen } from "lucide-react";
import type { Assignment, Person, Week } from "../../data/schema";
import { assigneeOf, keySlotLabel, keySlots } from "../../domain/home";
import { hasEvent } from "../../domain/slots";
import { Avatar } from "../../kit/Avatar";
import { Button } from "../../kit/Button";
import { Card } from "../../kit/Card";

export interface ThisWeekCardProps {
  weekOf: string;
  program: Week | undefined;
  assignments: Readonly<Record<string, Assignment>>;
  people: Readonly<Record<string, Person>>;
  auxClass: boolean;
  open: () => void;
}

export function ThisWeekCard({ weekOf, program, assignments, people, auxClass, open }: ThisWeekCardProps) {
  const slots = keySlots(program, auxClass);
  const reading = program?.midweek?.bibleReading;
  const wtTitle = program?.weekend?.wtTitle;
  return (
    <Card data-testid="this-week" className="overflow-hidden">
      <div className="px-6 pt-5 pb-4">
        <div className="text-[11.5px] font-semibold tracking-wide text-muted uppercase">Cette semaine</div>
        {hasEvent(program) ? (
          <div data-testid="this-week-title" className="mt-2 font-display text-[22px] font-semibold">
            {program!.event}
          </div>
        ) : (
          <>
            <div className="mt-2 flex items-center gap-2.5">
              <BookOpen size={20} className="shrink-0 text-treasures" aria-hidden="true" />
              <div data-testid="this-week-title" className="font-display text-[22px] font-semibold tracking-[-0.01em]">
                {typeof reading === "string" && reading !== "" ? reading : "Programme pas encore importé"}
              </div>
            </div>
            {typeof wtTitle === "string" && wtTitle !== "" && (
              <div className="mt-1 text-[13px] text-muted">Tour de Garde : {wtTitle}</div>
            )}
          </>
        )}
      </div>
      <div className="grid grid-cols-2 gap-x-6 gap-y-3.5 px-6 pb-5" data-testid="key-slots">
        {slots.map((slot) => {
          const who = assigneeOf(weekOf, slot, assignments, people);
          return (
            <div key={slot.key} data-slot={slot.key} className="flex min-w-0 items-center gap-2.5">
              {who.text !== undefined ? (
                <Avatar name={who.text} gender={who.person?.gender} size={30} />
              ) : (
                <span aria-hidden="true" className="size-[30px] shrink-0 rounded-full border border-dashed border-faint/60" />
              )}
              <div className="min-w-0">
                <div className="text-[12px] break-words text-muted">{keySlotLabel(slot)}</div>
                <div className={who.text !== undefined ? "text-[13.5px] font-medium break-words" : "text-[13.5px] text-faint"}>
                  {who.text ?? "À attribuer"}
                </div>
              </div>
            </div>
          );
        })}
        {slots.length % 2 === 1 && <div data-testid="filler-cell" />}
      </div>
      <div className="flex justify-end border-t border-line px-4 py-2.5">
        <Button variant="ghost" size="sm" onClick={open}>
          Ouvrir la semaine <ArrowRight size={14} aria-hidden="true" />
        </Button>
      </div>
    </Card>
  );
}
