import { callCommand, handleBeforeClose, listenBytes, listenEvent, type LeftWork } from "./bridge";
import { relayResponseOf } from "./relayAnswer";
import type {
  AppInfo,
  AssignRequest,
  AutoState,
  FileImport,
  Identity,
  Proposal,
  RelayResponse,
  RestoreCounts,
  SyncStatus,
} from "./types";

/** What an import of people reads: a file ("people") or names pasted ("list"). */
export type ImportKind = "people" | "list";

// Every command and event of the native side has exactly one key here; no
// other code names a command or an event.
export const api = {
  doc: {
    state: () => callCommand<Uint8Array>("doc_state"),
    // Returns the call so that the data layer can notice a failure; screens
    // never call it.
    push: (update: Uint8Array) => callCommand<null>("doc_update", update),
    // Saves what the native side holds now; answers once it is on disk, or
    // with the cause when the disk did not answer within its bound.
    save: () => callCommand<null | { pending: string }>("doc_save"),
    onUpdate: listenBytes("doc:update"),
    // The native side's saves to disk: a failure's text, or null once a save
    // succeeds again.
    onSave: listenEvent<string | null>("doc:save"),
    // Fields changed here and on another computer at once, with the value
    // kept: those told before the page listened, then each as it comes.
    merges: () => callCommand<unknown>("doc_merges"),
    onMerge: listenEvent<unknown>("doc:merge"),
    // Run when the user closes the window, before the native side's check.
    beforeClose: handleBeforeClose,
  },
  relay: {
    request: async (method: string, path: string, token: string, body?: unknown) =>
      relayResponseOf(await callCommand<RelayResponse | Uint8Array>("relay_request", { method, path, token, body: body ?? null })),
  },
  app: {
    info: () => callCommand<AppInfo>("app_info"),
    setIdentity: (identity: Identity) => callCommand<unknown>("set_identity", { identity }),
    openExternal: (url: string) => callCommand<unknown>("open_external", { url }),
    openPath: (path: string) => callCommand<unknown>("open_path", { path }),
    showItem: (path: string) => callCommand<unknown>("show_item", { path }),
    print: () => callCommand<unknown>("print_page"),
    openBackups: () => callCommand<unknown>("backup_open"),
    restoreBackup: () => callCommand<RestoreCounts | false>("backup_restore"),
    exportBackup: () => callCommand<string | null>("backup_export"),
    saveText: (name: string, filter: string, ext: string, content: string) =>
      callCommand<string | null>("save_text", { name, filter, ext, content }),
  },
  auto: {
    state: () => callCommand<AutoState>("auto_state"),
    run: () => callCommand<null>("auto_run"),
    configure: (patch: Record<string, unknown>) => callCommand<AutoState>("auto_configure", { patch }),
    chooseLibrary: () => callCommand<AutoState | null>("auto_choose_library"),
    openLibrary: () => callCommand<unknown>("auto_open_library"),
    importFile: () => callCommand<FileImport[] | null>("auto_import_file"),
    onState: listenEvent<AutoState>("auto:state"),
  },
  imports: {
    /** The import under way and how many of its rows the native side holds, kept until `done`. */
    mark: (mark: { what: ImportKind; total: number; written: number }) => callCommand<null>("import_mark", { mark }),
    done: () => callCommand<null>("import_done"),
  },
  /** Typed work a signal's close could not write, named at the next start. */
  left: (left: LeftWork[]) => callCommand<null>("held_left", { left }),
  typing: {
    /** What the page holds typed and not recorded now, as the user reads it; held in memory natively. */
    report: (forms: string[]) => callCommand<null>("typing_report", { forms }),
    /** The last report: after a display restart, what the page before held. */
    held: () => callCommand<unknown>("typing_held"),
  },
  assign: {
    auto: (req: AssignRequest) => callCommand<Proposal[]>("auto_assign", { req }),
  },
  sync: {
    status: () => callCommand<SyncStatus>("sync_status"),
    create: (req: { name: string; passphrase: string }) =>
      callCommand<SyncStatus | null>("sync_create", { req }),
    join: (req: { passphrase: string }) =>
      callCommand<SyncStatus | null>("sync_join", { passphrase: req.passphrase }),
    leave: () => callCommand<unknown>("sync_leave"),
    now: () => callCommand<SyncStatus>("sync_now"),
    rotate: (passphrase: string) => callCommand<unknown>("sync_rotate", { passphrase }),
    openFolder: () => callCommand<unknown>("sync_open_folder"),
    exportPackage: () => callCommand<string | null>("sync_export"),
    importPackage: () => callCommand<boolean>("sync_import"),
    onStatus: listenEvent<SyncStatus>("sync:status"),
  },
};
