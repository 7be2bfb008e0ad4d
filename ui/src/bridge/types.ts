// Records that the native side answers or emits, with the fields the interface reads.

export interface AppInfo {
  version: string;
  deviceId: string;
  deviceName: string;
  userName: string;
  platform: string;
  /** Told once at this start: this computer's settings were unreadable and reset. */
  notice?: string;
  /** Told once at this start: what the last end of the program could not finish. */
  endNotices?: string[];
}

export interface AutomationConfig {
  enabled: boolean;
  [key: string]: unknown;
}

export interface ImportItem {
  pub: string;
  issue: string;
  format: string;
  status: string;
  [key: string]: unknown;
}

/** What became of one file of a manual import: its weeks written, or the refusal. */
export interface FileImport {
  file: string;
  weeks?: number;
  error?: string;
}

export interface AutoState {
  running: boolean;
  lastRun: number | null;
  nextRun: number | null;
  items: ImportItem[];
  log: unknown[];
  config: AutomationConfig;
  language: string;
  /** False while the media-links address is empty or a placeholder: nothing is asked. */
  sourceConfigured?: boolean;
}

export interface DeviceEntry {
  deviceId: string;
  deviceName: string;
  userName: string;
  writtenAt: number;
  mine: boolean;
  error?: string;
}

export interface SyncStatus {
  configured: boolean;
  folder: string | null;
  name: string | null;
  devices: DeviceEntry[];
  lastPush: number | null;
  lastPull: number | null;
  pending: boolean;
  error: string | null;
  keyProtected: boolean | null;
  /** When the run under way against the shared folder started; null between runs. */
  runningSince: number | null;
  /** Another computer writes this one's copy: a data folder copied with its identity. */
  sharedIdentity?: boolean;
}

export interface AssignRequest {
  weeks: string[];
  overwrite: boolean;
  apply: boolean;
  meetings?: string[];
}

export interface Proposal {
  key: string;
  personId: string;
}

/** A list's items, each as its own JSON text, read one at a time. */
export interface ItemTexts {
  readonly length: number;
  at(index: number): string | undefined;
}

export interface RelayResponse {
  status: number;
  json: unknown;
  /** A list answer, item by item: each item's own JSON text (`json` is then null). */
  items?: ItemTexts;
}

export type Identity = { userName: string } | { deviceName: string };

/** What a restored backup brought back: keys present after the merge and not before. */
export interface RestoreCounts {
  people: number;
  programs: number;
  assignments: number;
}
