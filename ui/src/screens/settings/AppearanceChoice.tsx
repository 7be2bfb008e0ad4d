import { Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { cx } from "../../kit/cx";
import { useTheme, type Theme } from "../../shell/theme";

const choices: { theme: Theme; label: string; icon: LucideIcon }[] = [
  { theme: "system", label: "Système", icon: Monitor },
  { theme: "light", label: "Clair", icon: Sun },
  { theme: "dark", label: "Sombre", icon: Moon },
];

export function AppearanceChoice() {
  const [theme, setTheme] = useTheme();
  return (
    <div>
      <div className="mb-1.5 text-[12.5px] font-medium text-muted">Apparence</div>
      <div className="grid grid-cols-3 gap-1 rounded-lg bg-ink/5 p-1">
        {choices.map(({ theme: value, label, icon: Icon }) => (
          <button
            key={value}
            type="button"
            data-theme-choice={value}
            aria-pressed={theme === value}
            onClick={() => setTheme(value)}
            className={cx(
              "inline-flex h-8 items-center justify-center gap-1.5 rounded-md text-[13px] font-medium transition",
              theme === value ? "bg-card text-ink shadow-card" : "text-muted hover:text-ink",
            )}
          >
            <Icon size={14} aria-hidden="true" />
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}
