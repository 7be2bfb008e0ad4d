#include "app/run.hpp"

#include "app/app.hpp"
#include "app/assign_command.hpp"
#include "app/automation_commands.hpp"
#include "app/close_guard.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/end_notes.hpp"
#include "app/exit_work.hpp"
#include "app/relay_command.hpp"
#include "app/startup.hpp"
#include "app/sync_adapter.hpp"
#include "app/sync_commands.hpp"
#include "config/data_dir.hpp"
#include "docstore/doc_loop.hpp"
#include "platform/dialogs.hpp"
#include "platform/display_loss.hpp"
#include "platform/painting.hpp"
#include "platform/single_instance.hpp"
#include "platform/web_process_env.hpp"
#include "platform/web_window.hpp"

#include <asio/thread_pool.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

namespace app {

namespace {

// A desktop session that ends stops the program this way: the same close as
// the window's, so that what the page holds is not lost.
gboolean on_signal(gpointer data) {
    static_cast<platform::WebWindow*>(data)->request_close();
    return G_SOURCE_CONTINUE;
}

constexpr const char* app_id = "app.quorvel.meetings";

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

using OpenedDoc = std::expected<std::shared_ptr<docstore::DocStore>, util::Error>;

// Builds every long-lived service; a document that cannot be read stops here.
// `doc_opening`: the document store, opened since before the window existed.
std::expected<void, util::Error> setup(App& app, const std::filesystem::path& data_dir,
                                       std::future<OpenedDoc> doc_opening) {
    app.handle.data_dir = data_dir;
    auto documents = config::documents_dir();
    app.handle.documents_dir = documents.value_or(data_dir);
    auto config = config::ConfigStore::open(data_dir, app.handle.documents_dir);
    if (!config)
        return std::unexpected(util::Error(unreadable_settings_text(data_dir, config.error())));
    app.config = std::move(*config);
    auto doc = doc_opening.get();
    if (!doc)
        return std::unexpected(util::Error(damaged_document_text(data_dir, doc.error())));
    app.doc = std::move(*doc);
    app.saver = document_saver(app.doc);
    app.end_notes = take_end_notes(data_dir, *app.doc);
    app.sync =
        std::make_shared<sharing::SyncService>(app.config, app.doc, system_credential_store());
    // Writes the other members have not seen matter only within a space.
    app.doc->set_journal_needed([sync = std::weak_ptr<sharing::SyncService>(app.sync)] {
        auto s = sync.lock();
        return !s || s->is_configured();
    });
    app.sync_runner = std::make_shared<sharing::SyncRunner>(app.sync);
    app.automation = std::make_shared<automation::AutomationService>(app.config, app.doc, data_dir);
    app.relay_client = std::make_shared<sharing::RelayClient>(std::chrono::seconds(20));
    return {};
}

void start_doc_loop(App& app) {
    platform::WebWindow* window = app.handle.window;
    docstore::EmitFn emit = [window](std::string_view event, std::string json_text) {
        window->emit(event, std::move(json_text));
    };
    app.doc->set_notice_sink([emit](const std::vector<docstore::MergeNotice>& notices) {
        emit("doc:merge", docstore::to_json(notices).dump());
    });
    auto loop = std::make_shared<docstore::DocLoop>(
        app.doc, app.doc->subscribe(), std::make_shared<SyncAdapter>(app.sync, app.sync_runner),
        emit);
    std::thread([loop] { loop->run(); }).detach();
}

} // namespace

int run(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;

    // Before any thread starts: it may set the environment.
    platform::prefer_cpu_painting_without_gpu();
    platform::keep_web_processes_past_the_session_bus();

    // The application's identifier names the window's class, which the
    // desktop entry's StartupWMClass and the Wayland application id match.
    g_set_prgname(app_id);
    gtk_init(&argc, &argv);
    gdk_set_program_class(app_id);
    g_set_application_name("TVL");

    std::optional<std::filesystem::path> answers;
    if (automation)
        if (auto f = env("QUORVEL_DIALOG_ANSWERS"))
            answers = *f;
    platform::configure_dialogs(nullptr, answers);

    auto data_dir = config::resolve_data_dir();
    if (!data_dir)
        stop_startup(failure_text(data_dir.error()));
    // Before anything is written there (the web view's profile included).
    claim_data_dir_or_stop(*data_dir);
    // Reading and decoding the document overlaps the start of the window and
    // its web view.
    auto doc_opening =
        std::async(std::launch::async, [dir = *data_dir] { return docstore::DocStore::open(dir); });

    App app;
    CommandTable table;
    // For the start-up benchmark: the time of each command since the start.
    const bool trace = env("QUORVEL_BENCH_TRACE").has_value();
    const auto started = std::chrono::steady_clock::now();
    asio::thread_pool tasks(4);
    // The shared folder's commands have workers of their own.
    asio::thread_pool sharing_tasks(4);

    // The web view's storage (the appearance choice) lives with the data.
    platform::WindowOptions options{.automation = automation,
                                    .profile_dir = (*data_dir / "webview").string()};
    if (automation)
        options.print_to_pdf = env("QUORVEL_PRINT_PDF").value_or("");
    auto window = platform::WebWindow::create(
        options,
        [&](std::string name, std::string content_type, Bytes body, platform::Responder responder) {
            if (trace)
                std::cerr << "command " << name << " at "
                          << std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - started)
                                 .count()
                          << " ms" << std::endl;
            dispatch(table, tasks, sharing_tasks, std::move(name), content_type, std::move(body),
                     std::move(responder));
        },
        [&app](bool) {
            // A second start now waits for this one to end instead.
            platform::stop_serving();
            // Exit, the same whoever closed: the document saved (or kept
            // aside), then one last exchange with the shared folder and a
            // backup, within a bound.
            (void)finish_before_exit(app);
        });
    app.handle.window = window.get();
    platform::configure_dialogs(window->gtk_window(), answers);

    if (auto r = setup(app, *data_dir, std::move(doc_opening)); !r) {
        // The page would load behind the message and fail on commands that
        // will never come: only the message is shown.
        gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
        platform::configure_dialogs(nullptr, answers);
        stop_startup(failure_text(r.error()));
    }
    platform::serve_bring_forward(*data_dir, window->gtk_window());
    // Before the exit path starts: changes that could not be saved are not
    // lost without the user's word.
    window->set_close_check([&app] {
        return may_close(*app.saver, app.config.get(), [&app](bool past_data_dir) {
            return keep_for_next_start(app, past_data_dir);
        });
    });
    register_core_commands(table, app);
    register_assign_command(table, app);
    register_relay_command(table, app);
    register_automation_commands(table, app);
    register_end_note_commands(table, app);
    register_typing_commands(table, app.typing);
    if (automation)
        inject_sync_faults(app);
    start_sync(table, app);
    start_doc_loop(app);
    start_automation(app, automation);

    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(sig, on_signal, window.get());
    // The display gone (the session's end): the native part of the close.
    platform::on_display_lost([&app] {
        platform::stop_serving();
        (void)finish_before_exit(app);
    });

    gtk_main();
    // Tasks still under way (a dialog left open, a download) are not awaited.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace app
