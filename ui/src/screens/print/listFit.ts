import { S140_TYPE_FLOOR } from "../../domain/print/s140Fit";

/** One way of drawing a monthly list: the factor of its rows' type and its number of columns. */
export interface ListFitStep {
  type: number;
  columns: number;
}

const listTypes = [1, 0.95, 0.9, 0.85, S140_TYPE_FLOOR];

/**
 * The ways of drawing a list of `columns` columns, tried in order: smaller type
 * down to the S-140's floor, then one column fewer, down to one. A name is
 * never cut: it takes a smaller type, else more room.
 */
export function listFitSteps(columns: number): ListFitStep[] {
  const steps: ListFitStep[] = [];
  for (let c = columns; c >= 1; c--) steps.push(...listTypes.map((type) => ({ type, columns: c })));
  return steps;
}
