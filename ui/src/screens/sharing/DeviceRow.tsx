import { Laptop } from "lucide-react";
import type { DeviceEntry } from "../../bridge/types";
import { modifiedText } from "../../domain/dates";
import { Badge } from "../../kit/Badge";
import { cx } from "../../kit/cx";

export function DeviceRow({ device }: { device: DeviceEntry }) {
  const broken = device.error !== undefined && device.error !== null;
  return (
    <div data-testid="device-row" className="flex items-center gap-3 border-t border-line px-5 py-3">
      <div
        className={cx(
          "grid size-9 shrink-0 place-items-center rounded-lg",
          broken ? "bg-danger-soft text-danger" : "bg-accent-soft text-accent",
        )}
      >
        <Laptop size={17} aria-hidden="true" />
      </div>
      <div className="min-w-0">
        <div className="flex items-center gap-2 text-[13.5px] font-medium">
          <span className="truncate">{device.userName || device.deviceName}</span>
          {device.mine && <Badge tone="accent">cet appareil</Badge>}
        </div>
        <div className="truncate text-[12.5px] text-muted">
          {broken ? device.error : `${device.deviceName} · ${modifiedText(device.writtenAt)}`}
        </div>
      </div>
    </div>
  );
}
