import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { loadDocument, requestAuthorName } from "./data/store";
import { LoadFailure } from "./shell/LoadFailure";
import { Shell } from "./shell/Shell";
import { startTheme } from "./shell/theme";

// Start order: theme, author request, the whole document, then the first render.
startTheme();
requestAuthorName();

const root = createRoot(document.getElementById("root")!);

loadDocument().then(
  () => {
    // The phone relay loop (sharing) starts here, before the first render.
    root.render(
      <StrictMode>
        <Shell />
      </StrictMode>,
    );
  },
  (error: unknown) => {
    root.render(<LoadFailure message={error instanceof Error ? error.message : String(error)} />);
  },
);
