import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import { Button } from "../kit/Button";
import { Modal } from "../kit/Modal";

/** What the native side had to tell at this start (settings it had to reset), once, until closed. */
export function StartNotice() {
  const [notice, setNotice] = useState<string | undefined>(undefined);
  useEffect(() => {
    let live = true;
    api.app.info().then(
      (info) => {
        if (live && typeof info?.notice === "string" && info.notice !== "") setNotice(info.notice);
      },
      () => {
        // Nothing to tell without an answer.
      },
    );
    return () => {
      live = false;
    };
  }, []);
  const close = () => setNotice(undefined);
  return (
    <Modal
      open={notice !== undefined}
      onClose={close}
      title="Réglages de cet ordinateur remis à zéro"
      footer={
        <Button variant="primary" onClick={close}>
          Compris
        </Button>
      }
    >
      <p data-testid="start-notice" data-selectable className="px-5 py-4 text-[13.5px] leading-relaxed">
        {notice}
      </p>
    </Modal>
  );
}
