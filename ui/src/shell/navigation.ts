import { CalendarRange, Download, House, Printer, Settings, Share2, Users, type LucideIcon } from "lucide-react";

export type ScreenId = "today" | "planning" | "people" | "publications" | "sharing" | "print" | "settings";

export type Go = (screen: ScreenId, week?: string) => void;

export interface NavItem {
  id: ScreenId;
  label: string;
  icon: LucideIcon;
}

export const navItems: NavItem[] = [
  { id: "today", label: "Aujourd’hui", icon: House },
  { id: "planning", label: "Planning", icon: CalendarRange },
  { id: "people", label: "Personnes", icon: Users },
  { id: "publications", label: "Publications", icon: Download },
  { id: "sharing", label: "Partage", icon: Share2 },
  { id: "print", label: "Imprimer", icon: Printer },
];

export const settingsItem: NavItem = { id: "settings", label: "Réglages", icon: Settings };
