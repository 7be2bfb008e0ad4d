import { firstFittingStep } from "../../domain/print/s140Fit";

/** Whether a box's content runs past its sides (a word wider than its column). */
export const overflowsSideways = (box: HTMLElement) => box.scrollWidth > box.clientWidth + 1;

/**
 * Draws the content at the first step at which it fits, else at the last one;
 * gives the step or -1. Measures layout sizes, which the screen's scaling to
 * the window's width leaves alone.
 */
export function fitToSteps<Step>(
  content: HTMLElement,
  steps: readonly Step[],
  apply: (content: HTMLElement, step: Step) => void,
  fits: (content: HTMLElement) => boolean,
): number {
  const step = firstFittingStep(steps, (s) => {
    apply(content, s);
    return fits(content);
  });
  if (step < 0) apply(content, steps[steps.length - 1]);
  return step;
}
