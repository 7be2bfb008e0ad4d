// How a sheet of the midweek schedule is fitted to its page: first tighter
// spacing, then smaller type down to a readable floor. Names are never cut:
// a sheet that does not fit at the floor prints its weeks on a sheet each.

/**
 * One way of drawing a sheet: factors of the vertical spacing, of the type and
 * of the names' columns (which take their room from the titles'), and the line height.
 */
export interface S140FitStep {
  space: number;
  leading: number;
  type: number;
  names: number;
}

/** The lowest type factor: 9 pt names at 7.2 pt, 8 pt labels at 6.4 pt. */
export const S140_TYPE_FLOOR = 0.8;

/** Wider names' columns, tried at each spacing and type before the next: fewer lines for a long name. */
export const s140NameWidths: readonly number[] = [1, 1.15, 1.3];

const s140Spacings = [
  { space: 1, leading: 1.25, type: 1 },
  { space: 0.75, leading: 1.2, type: 1 },
  { space: 0.5, leading: 1.15, type: 1 },
  ...[0.96, 0.92, 0.88, 0.84, S140_TYPE_FLOOR].map((type) => ({ space: 0.5, leading: 1.15, type })),
];

export const s140FitSteps: readonly S140FitStep[] = s140Spacings.flatMap((s) => s140NameWidths.map((names) => ({ ...s, names })));

/**
 * The A4 page less the printer's margins of 10 mm, and 2 mm to spare for
 * rounding: the height a sheet's content may take, in millimetres.
 */
export const S140_ROOM_MM = 275;
/** The width of a sheet's content, the same on screen and on paper. */
export const S140_WIDTH_MM = 184;

export const mmToPx = (mm: number) => (mm / 25.4) * 96;

/** The first step at which a printout fits, or -1 when it fits at none. */
export function firstFittingStep<Step>(steps: readonly Step[], fits: (step: Step) => boolean): number {
  for (let i = 0; i < steps.length; i++) {
    if (fits(steps[i])) return i;
  }
  return -1;
}

/**
 * The weeks of each sheet, two by two; a pair that fits no page (`alone`
 * holds the index of its first week) prints as two sheets of one week.
 */
export function s140SheetGroups(count: number, alone: ReadonlySet<number>): number[][] {
  const groups: number[][] = [];
  for (let i = 0; i < count; i += 2) {
    const pair = i + 1 < count ? [i, i + 1] : [i];
    if (alone.has(i)) groups.push(...pair.map((w) => [w]));
    else groups.push(pair);
  }
  return groups;
}
