// What the first render needs beyond the document: React's renderer, the
// relay loop and the shell. Loaded while the document is being fetched.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { startRelayLoop } from "../relay";
import { LoadFailure } from "./LoadFailure";
import { Shell } from "./Shell";

/** The relay loop, then the shell's first render. */
export function mountShell(container: HTMLElement): void {
  startRelayLoop();
  createRoot(container).render(
    <StrictMode>
      <Shell />
    </StrictMode>,
  );
}

/** A one-line message instead of a blank window. */
export function mountLoadFailure(container: HTMLElement, message: string): void {
  createRoot(container).render(<LoadFailure message={message} />);
}
