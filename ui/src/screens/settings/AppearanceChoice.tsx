import type { ReactNode } from "react";
import { Monitor, Moon, Sun } from "lucide-react";
import { Segmented } from "../../kit/Segmented";
import { useTheme, type Theme } from "../../shell/theme";

const choices: { value: Theme; label: string; icon: ReactNode }[] = [
  { value: "system", label: "Système", icon: <Monitor size={14} aria-hidden="true" /> },
  { value: "light", label: "Clair", icon: <Sun size={14} aria-hidden="true" /> },
  { value: "dark", label: "Sombre", icon: <Moon size={14} aria-hidden="true" /> },
];

export function AppearanceChoice() {
  const [theme, setTheme] = useTheme();
  return (
    <div>
      <div className="mb-1.5 text-[12.5px] font-medium text-muted">Apparence</div>
      <Segmented
        label="Apparence"
        options={choices}
        value={theme as Theme}
        onChange={setTheme}
        semantics="pressed"
        dataName="theme-choice"
        size="md"
        className="grid grid-cols-3"
      />
    </div>
  );
}
