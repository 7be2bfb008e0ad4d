import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { loadDocument, requestAuthorName } from "../data/store";
import { startRelayLoop } from "../relay";
import { LoadFailure } from "./LoadFailure";
import { Shell } from "./Shell";
import { displayRestarted } from "./StartNotice";
import { startTheme } from "./theme";
import { startTypingReport } from "./typingReport";

/** Starts the interface in its fixed order: theme, document, first render. */
export async function startInterface(container: HTMLElement): Promise<void> {
  startTheme();
  requestAuthorName();
  const root = createRoot(container);
  try {
    await loadDocument();
  } catch (error) {
    // A one-line message instead of a blank window.
    root.render(<LoadFailure message={error instanceof Error ? error.message : String(error)} />);
    return;
  }
  startRelayLoop();
  startTypingReport(displayRestarted());
  root.render(
    <StrictMode>
      <Shell />
    </StrictMode>,
  );
}
