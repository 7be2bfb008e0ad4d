/*
 * Builds the native side of sharing: a keyring-backed credential store, the page's sync commands,
 * a watcher on the space's devices folder, and two detached threads that live as long as the
 * process. The watcher and the pull loop share one FolderEvents channel, so a change in the
 * devices folder becomes a folder pull of the runner. The create, join and leave commands re-aim
 * that watcher. start_sync needs app.sync, app.sync_runner and app.handle.window already set.
 */
#include "app/sync_commands.hpp"

#include "app/commands.hpp"
#include "platform/dialogs.hpp"
#include "platform/dir_watcher.hpp"
#include "platform/keyring.hpp"
#include "platform/web_window.hpp"
#include "sync/sync_loops.hpp"
#include "sync/sync_runner.hpp"
#include "util/utf8.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace app {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each account's secret lives in the system keyring under the service name "Quorvel".
class SystemKeyring final : public sharing::CredentialStore {
  public:
    std::expected<std::string, std::string> get(const std::string& account) override {
        auto r = platform::keyring_lookup("Quorvel", account);
        if (!r)
            return std::unexpected(r.error());
        // The lookup worked but found no entry, and this is turned into an error, so callers
        // handle a missing key the same way as a failed lookup.
        if (!*r)
            return std::unexpected(std::string("aucune clé dans le trousseau"));
        return std::move(**r);
    }
    std::expected<void, std::string> set(const std::string& account,
                                         const std::string& secret) override {
        return platform::keyring_store("Quorvel", account, "Quorvel – " + account, secret);
    }
    // A failed clear is dropped, because remove has no way to report it.
    void remove(const std::string& account) override {
        (void)platform::keyring_clear("Quorvel", account);
    }
};

struct CreateSpace {
    std::string name;
    std::string passphrase;
};

// If the name or the passphrase is absent, the record fails and the command answers the reader's
// message.
std::expected<CreateSpace, std::string> read_create_space(const util::JsonNode& node) {
    CreateSpace c;
    auto r = util::read_record(node, "CreateSpace", 2,
                               {util::field("name", c.name, util::Missing::Required),
                                util::field("passphrase", c.passphrase, util::Missing::Required)});
    if (!r)
        return std::unexpected(r.error().message);
    return c;
}

// The watcher of the current space's devices folder and the channel that
// feeds the pull loop.
struct SyncRuntime {
    // Created once per start_sync and kept for the whole process: watchers are replaced, but every
    // watcher feeds this same channel that the pull loop reads.
    std::shared_ptr<sharing::FolderEvents> events = std::make_shared<sharing::FolderEvents>();
    // Guards watcher, because watch_devices runs from start_sync and from the create, join and
    // leave commands.
    std::mutex watcher_lock;
    std::unique_ptr<platform::DirWatcher> watcher;
};

// Drops the old watcher first, so with no space folder nothing is watched. Otherwise it creates
// devices if it is missing, ignoring errors, and watches it. A watch that fails leaves no watcher
// and reports nothing.
void watch_devices(App& app, SyncRuntime& rt) {
    std::lock_guard lock(rt.watcher_lock);
    rt.watcher.reset();
    auto folder = app.sync->space_folder();
    if (!folder)
        return;
    const fs::path devices = *folder / "devices";
    std::error_code ignored;
    fs::create_directories(devices, ignored);
    // The callback holds its own share of the channel, not the runtime.
    auto events = rt.events;
    auto w = platform::DirWatcher::watch(devices, [events] { events->send(); });
    if (w)
        rt.watcher = std::move(*w);
}

Outcome status_of(App& app) {
    return OrderedJson{sharing::to_json(app.sync->status_snapshot())};
}

} // namespace

std::shared_ptr<sharing::CredentialStore> system_credential_store() {
    return std::make_shared<SystemKeyring>();
}

// Commands and threads keep a raw pointer to app and a shared rt, so app must outlive the event
// loop.
void start_sync(CommandTable& table, App& app) {
    App* a = &app;
    auto rt = std::make_shared<SyncRuntime>();

    table.add(
        {"sync_create", Mode::Chooser, [a, rt](const Args& args) -> Outcome {
             auto req = args.record<CreateSpace>("req", read_create_space);
             if (!req)
                 return std::unexpected(req.error());
             // A cancelled folder choice answers null rather than an error, so the page can tell
             // it apart from a failure.
             auto parent = platform::run_dialog(
                 {.kind = platform::DialogKind::PickFolder,
                  .title = "Choisissez un dossier synchronisé (iCloud Drive, Dropbox, OneDrive…)"});
             if (!parent)
                 return json(nullptr);
             auto r = a->sync->create_space(*parent, req->name, req->passphrase);
             // The passphrase is wiped before the result is checked, so it is wiped on failure
             // too.
             sharing::wipe(req->passphrase);
             if (!r)
                 return std::unexpected(r.error().message);
             // The watcher moves to the new space's devices folder only after the space exists.
             watch_devices(*a, *rt);
             return status_of(*a);
         }});

    table.add({"sync_join", Mode::Chooser, [a, rt](const Args& args) -> Outcome {
                   auto passphrase = args.text("passphrase");
                   if (!passphrase)
                       return std::unexpected(passphrase.error());
                   auto folder =
                       platform::run_dialog({.kind = platform::DialogKind::PickFolder,
                                             .title = "Choisissez le dossier « TVL – … » partagé"});
                   if (!folder)
                       return json(nullptr);
                   // As with creation, the passphrase is wiped whatever join_space answers.
                   auto r = a->sync->join_space(*folder, *passphrase);
                   sharing::wipe(*passphrase);
                   if (!r)
                       return std::unexpected(r.error().message);
                   watch_devices(*a, *rt);
                   return status_of(*a);
               }});

    table.add({"sync_now", Mode::Sharing, [a](const Args&) -> Outcome {
                   // While a run is under way, this one is folded into the
                   // next and the status answers as it stands.
                   auto ticket = a->sync_runner->request(sharing::SyncRunner::Kind::Full);
                   // Only a run this request started is waited for.
                   if (ticket.started)
                       a->sync_runner->wait_for(ticket.run);
                   return status_of(*a);
               }});

    table.add({"sync_rotate", Mode::Sharing, [a](const Args& args) -> Outcome {
                   auto passphrase = args.text("passphrase");
                   if (!passphrase)
                       return std::unexpected(passphrase.error());
                   // The passphrase is wiped before the result is checked, on success and on
                   // failure.
                   auto r = a->sync->rotate_passphrase(*passphrase);
                   sharing::wipe(*passphrase);
                   if (!r)
                       return std::unexpected(r.error().message);
                   return json(nullptr);
               }});

    table.add({"sync_leave", Mode::Inline, [a, rt](const Args&) -> Outcome {
                   if (auto r = a->sync->leave_space(); !r)
                       return std::unexpected(r.error().message);
                   // watch_devices then drops the old watcher and watches only the folder the
                   // service still names, if there is one.
                   watch_devices(*a, *rt);
                   return json(nullptr);
               }});

    table.add({"sync_open_folder", Mode::Inline, [a](const Args&) -> Outcome {
                   auto folder = a->sync->space_folder();
                   if (!folder)
                       return json(nullptr);
                   // With no space folder the command does nothing and answers null.
                   if (auto r = open_folder(fs::path(util::utf8_lossy(folder->string()))); !r)
                       return std::unexpected(r.error());
                   return json(nullptr);
               }});

    table.add({"sync_export", Mode::Chooser, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog({.kind = platform::DialogKind::SaveFile,
                                                       .start_folder = a->handle.documents_dir,
                                                       .proposed_name = "tvl-paquet.qvk",
                                                       .filters = {{"Paquet TVL", {"qvk"}}}});
                   if (!chosen)
                       return json(nullptr);
                   if (auto r = a->sync->export_package(*chosen); !r)
                       return std::unexpected(r.error().message);
                   // Answers the chosen path as text, or null when the dialog was cancelled.
                   return json(util::utf8_lossy(chosen->string()));
               }});

    table.add({"sync_import", Mode::Chooser, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog({.kind = platform::DialogKind::OpenFile,
                                                       .filters = {{"Paquet TVL", {"qvk"}}}});
                   // Import answers false on cancel and true once the package is in, unlike
                   // export, which answers the path.
                   if (!chosen)
                       return json(false);
                   if (auto r = a->sync->import_package(*chosen); !r)
                       return std::unexpected(r.error().message);
                   return json(true);
               }});

    // Watches the space already configured at start, before the pull loop begins reading the
    // channel.
    watch_devices(app, *rt);

    // The loops run for the life of the process, never on the command workers.
    auto sync = app.sync;
    auto runner = app.sync_runner;
    std::thread([rt, sync, runner] {
        using Kind = sharing::SyncRunner::Kind;
        // The first screens show the devices and the others' changes without
        // waiting for the first period. A run of the runner, so that a share
        // that already hangs is shown as any stalled run, and not waited
        // for: the periodic pulls are asked for behind it.
        if (sync->is_configured())
            runner->request(Kind::Start);
        // This call blocks the thread for the life of the process. A periodic tick becomes a
        // periodic pull and a folder event becomes a folder pull, both run through the same runner
        // that sync_now uses.
        sharing::PullLoop(rt->events, [runner](bool periodic) {
            runner->run(periodic ? Kind::PeriodicPull : Kind::FolderPull);
        }).run();
    }).detach();
    // The window pointer is copied now, and the emitter checks it for null before each status it
    // sends.
    platform::WebWindow* window = app.handle.window;
    auto emitter = std::make_shared<sharing::StatusEmitter>(
        sync, [window](const nlohmann::ordered_json& status) {
            if (!window)
                return;
            // Each status goes to the page as the sync:status event. Invalid UTF-8 in the status
            // is replaced while dumping instead of throwing.
            window->emit(
                "sync:status",
                status.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        });
    std::thread([emitter] { emitter->run(); }).detach();
}

// When the environment variable names a file, the service's folder gate blocks while that file
// exists, polling every 50 ms. A test can then hold the shared folder hung and release it by
// deleting the file. An unset or empty name adds no gate.
void inject_sync_faults(App& app) {
    const char* hang = std::getenv("QUORVEL_SYNC_HANG_FILE");
    if (!hang || !*hang)
        return;
    app.sync->set_folder_gate([file = fs::path(hang)] {
        std::error_code ec;
        // An error while checking the file ends the wait, the same as a file that is gone.
        while (fs::exists(file, ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
}

} // namespace app
