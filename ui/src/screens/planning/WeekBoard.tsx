import { useCallback, useEffect, useMemo, useState } from "react";
import { CalendarOff, WandSparkles } from "lucide-react";
import { Button } from "../../kit/Button";
import { PageHeader } from "../../kit/PageHeader";
import { addWeeks, fromIsoDate, thisWeek, weekRangeWithYear } from "../../domain/dates";
import { pickerContext, type PickerContext } from "../../domain/picker";
import { hasEvent, weekSlots, type Slot } from "../../domain/slots";
import { useAssignmentHistory } from "../../data/history";
import { useAssignments, usePeople, usePrograms, useSettings, useSortedPeople } from "../../data/hooks";
import { blankMidweek, type Person, type Weekend } from "../../data/schema";
import { actions } from "../../data/store";
import { AutoAssignDialog } from "./AutoAssignDialog";
import { meetingWhen } from "./board";
import type { ChipProps } from "./chipProps";
import { DutiesCard } from "./DutiesCard";
import { EventBanner } from "./EventBanner";
import { MidweekCard } from "./MidweekCard";
import { PersonPicker, type PickerChoice } from "./PersonPicker";
import { SpecialWeekDialog } from "./SpecialWeekDialog";
import { WeekendCard } from "./WeekendCard";
import { WeekStrip } from "./WeekStrip";

// Arrow keys move the week unless they belong to a field or a dialog.
function keyBelongsElsewhere(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, [role=dialog]")) return true;
  return target instanceof HTMLElement && target.isContentEditable;
}

/** `checks`: false in a build that never fetches the publications itself. */
export function WeekBoard({ initialWeek, checks = false }: { initialWeek?: string; checks?: boolean }) {
  const [week, setWeek] = useState(() => (initialWeek && !Number.isNaN(fromIsoDate(initialWeek)) ? initialWeek : thisWeek()));
  const [picker, setPicker] = useState<PickerContext | undefined>(undefined);
  const [autoOpen, setAutoOpen] = useState(false);
  const [specialOpen, setSpecialOpen] = useState(false);

  const programs = usePrograms();
  const assignments = useAssignments();
  const peopleMap = usePeople();
  const people = useSortedPeople();
  const settings = useSettings();
  const auxClass = settings.auxClass === true;
  const history = useAssignmentHistory(programs, assignments);
  const peopleById = useMemo(() => new Map<string, Person>(people.map((p) => [p.id, p])), [people]);

  const program = programs[week];
  const slots = useMemo(() => weekSlots(program, auxClass), [program, auxClass]);
  const event = hasEvent(program) ? (program!.event as string) : undefined;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
      if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
      if (keyBelongsElsewhere(e.target)) return;
      const step = e.key === "ArrowLeft" ? -1 : 1;
      setWeek((w) => addWeeks(w, step));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const open = useCallback(
    (slot: Slot) => setPicker(pickerContext(week, slot, program, auxClass, assignments, peopleById, history)),
    [week, program, auxClass, assignments, peopleById, history],
  );
  const chip = useMemo<ChipProps>(() => ({ week, assignments, peopleById, open }), [week, assignments, peopleById, open]);

  const onPick = (choice: PickerChoice) => {
    if (!picker) return;
    if (choice === null) actions.assign(picker.weekOf, picker.slot.key, null);
    else if ("personId" in choice) actions.assign(picker.weekOf, picker.slot.key, { personId: choice.personId });
    else actions.assign(picker.weekOf, picker.slot.key, { name: choice.name });
    setPicker(undefined);
  };
  const closePicker = useCallback(() => setPicker(undefined), []);
  const closeAuto = useCallback(() => setAutoOpen(false), []);
  const closeSpecial = useCallback(() => setSpecialOpen(false), []);
  const saveWeekend = useCallback((value: Weekend) => actions.setProgram(week, { weekend: value }), [week]);
  const typeByHand = useCallback(() => actions.setProgram(week, { midweek: blankMidweek() }), [week]);

  const today = thisWeek();
  const weekend = (
    <WeekendCard
      week={week}
      program={program}
      slots={slots}
      when={meetingWhen(settings.weekendDay, settings.weekendTime)}
      people={people}
      chip={chip}
      checks={checks}
      onWeekend={saveWeekend}
    />
  );
  const duties = <DutiesCard slots={slots} chip={chip} />;

  return (
    <>
      <PageHeader
        title="Planning"
        subtitle={`Semaine du ${weekRangeWithYear(week)} · ← → pour naviguer`}
        actions={
          <>
            <Button icon={<CalendarOff size={15} aria-hidden="true" />} data-special onClick={() => setSpecialOpen(true)}>
              {event !== undefined ? "Semaine spéciale" : "Pas de réunion ?"}
            </Button>
            <Button variant="primary" data-auto icon={<WandSparkles size={15} aria-hidden="true" />} onClick={() => setAutoOpen(true)}>
              Assigner automatiquement
            </Button>
          </>
        }
      />
      <div className="space-y-5 px-10 pb-12" data-board={week}>
        <WeekStrip week={week} today={today} programs={programs} assignments={assignments} people={peopleMap} auxClass={auxClass} onWeek={setWeek} />
        {event !== undefined && <EventBanner event={event} onRestore={() => actions.setProgram(week, { event: undefined })} />}
        {event !== undefined ? (
          duties
        ) : (
          <div className="grid grid-cols-1 gap-5 2xl:grid-cols-[1.7fr_1fr]">
            <MidweekCard
              midweek={program?.midweek && typeof program.midweek === "object" ? program.midweek : undefined}
              slots={slots}
              when={meetingWhen(settings.midweekDay, settings.midweekTime)}
              auxClass={auxClass}
              chip={chip}
              checks={checks}
              onManual={typeByHand}
            />
            <div className="space-y-5">
              {weekend}
              {duties}
            </div>
          </div>
        )}
      </div>
      <PersonPicker ctx={picker} people={people} onPick={onPick} onClose={closePicker} />
      <AutoAssignDialog open={autoOpen} onClose={closeAuto} week={week} />
      <SpecialWeekDialog open={specialOpen} onClose={closeSpecial} week={week} current={event} />
    </>
  );
}
