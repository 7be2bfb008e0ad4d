import { logTime, shownLog } from "../../domain/publications";
import { Card } from "../../kit/Card";
import { cx } from "../../kit/cx";

export function AutomationLogCard({ log }: { log: unknown[] }) {
  const entries = shownLog(log);
  return (
    <Card className="p-5" data-card="log">
      <h2 className="text-[15px] font-semibold">Journal</h2>
      <div className="mt-3 max-h-[18rem] overflow-y-auto select-text">
        {entries.length === 0 ? (
          <p className="text-[13px] text-muted">Rien pour l’instant.</p>
        ) : (
          <ul className="space-y-1">
            {entries.map((e, i) => (
              <li key={i} className="flex gap-3 text-[12.5px]" data-level={e.level}>
                <span className="w-28 shrink-0 font-mono text-faint tabular-nums">{logTime(e.at)}</span>
                <span className={cx("min-w-0", e.level === "error" ? "text-danger" : "text-ink")}>{e.text}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Card>
  );
}
