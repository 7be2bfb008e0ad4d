// Evaluated before the rest of the interface's code: the document and the
// author are asked for while React and the screens are being set up.
import { loadDocument, requestAuthorName } from "./data/store";

// A failure is shown by startInterface, which awaits the same load.
loadDocument().catch(() => {});
requestAuthorName();
