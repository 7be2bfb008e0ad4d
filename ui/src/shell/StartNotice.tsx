import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import { Button } from "../kit/Button";
import { Modal } from "../kit/Modal";
import { lostAtRestart, restartText } from "./typingReport";

interface Told {
  title: string;
  text: string;
}

const RESET_TITLE = "Réglages de cet ordinateur remis à zéro";
const LAST_END_TITLE = "Fermeture précédente de TVL";
const RESTART_TITLE = "Affichage redémarré";

/** Whether the native side loaded this page again after the display's process ended. */
export function displayRestarted(search: string = window.location.search): boolean {
  return new URLSearchParams(search).has("restarted");
}

/**
 * What the native side had to tell at this start (the display restarted and
 * what was being typed then, settings it had to reset, what the last end of
 * the program could not finish), one after the other, each once, until
 * closed.
 */
export function StartNotice() {
  const [told, setTold] = useState<readonly Told[]>([]);
  useEffect(() => {
    let live = true;
    // First of all: it concerns the window as it is.
    if (displayRestarted())
      void lostAtRestart().then((lost) => {
        if (live) setTold((shown) => [{ title: RESTART_TITLE, text: restartText(lost) }, ...shown]);
      });
    api.app.info().then(
      (info) => {
        if (!live) return;
        const next: Told[] = [];
        if (typeof info?.notice === "string" && info.notice !== "") next.push({ title: RESET_TITLE, text: info.notice });
        for (const text of Array.isArray(info?.endNotices) ? info.endNotices : [])
          if (typeof text === "string" && text !== "") next.push({ title: LAST_END_TITLE, text });
        setTold((shown) => [...shown, ...next]);
      },
      () => {
        // Nothing to tell without an answer.
      },
    );
    return () => {
      live = false;
    };
  }, []);
  const current = told[0];
  const close = () => setTold((all) => all.slice(1));
  return (
    <Modal
      open={current !== undefined}
      onClose={close}
      title={current?.title ?? ""}
      footer={
        <Button variant="primary" onClick={close}>
          Compris
        </Button>
      }
    >
      <p data-testid="start-notice" data-selectable className="px-5 py-4 text-[13.5px] leading-relaxed">
        {current?.text}
      </p>
    </Modal>
  );
}
