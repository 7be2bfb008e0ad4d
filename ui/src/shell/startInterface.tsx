import { loadDocument, requestAuthorName } from "../data/store";
import { startTheme } from "./theme";

/** Starts the interface in its fixed order: theme, document, first render. */
export async function startInterface(container: HTMLElement): Promise<void> {
  startTheme();
  requestAuthorName();
  // The document is asked for before the rest of the interface is even read:
  // its transfer and the reading of the renderer and the shell overlap.
  const loaded = loadDocument();
  const mount = import("./mount");
  try {
    await loaded;
  } catch (error) {
    (await mount).mountLoadFailure(container, error instanceof Error ? error.message : String(error));
    return;
  }
  (await mount).mountShell(container);
}
