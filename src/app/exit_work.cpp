#include "app/exit_work.hpp"

#include "app/close_guard.hpp"
#include "app/end_notes.hpp"

#include "config/data_dir.hpp"

#include <future>
#include <iostream>
#include <thread>

namespace app {

namespace {

// The document kept for the next start where a place takes it; only when
// none does is the loss said, now and at the next start.
void keep_aside(App& app, const std::string& reason, bool past_data_dir) {
    auto kept = keep_unsaved(app.handle.data_dir, app.doc->encode_state(), past_data_dir);
    if (!kept) {
        std::cerr << lost_at_exit_text(reason) << std::endl;
        mark_lost(app.handle.data_dir, reason, past_data_dir);
    } else if (kept->parent_path() != app.handle.data_dir) {
        std::cerr << "TVL : les dernières modifications n’ont pas pu être enregistrées (" << reason
                  << ") ; elles sont gardées dans « " << config::path_text(*kept)
                  << " » pour le prochain démarrage." << std::endl;
    }
}

} // namespace

std::optional<std::filesystem::path> keep_for_next_start(App& app, bool past_data_dir) {
    auto kept = keep_unsaved(app.handle.data_dir, app.doc->encode_state(), past_data_dir);
    if (!kept)
        return std::nullopt;
    return *kept;
}

bool finish_before_exit(App& app, std::chrono::milliseconds bound,
                        std::shared_future<void>* left_behind) {
    // The edits are safe on disk before anything waits on the shared folder.
    const auto saved = app.saver->save_within(close_save_bound);
    if (saved.kind == BoundedSave::Result::Pending) {
        // The data folder does not answer: whoever closed, the changes go
        // elsewhere, and nothing more waits on that folder (this computer's
        // settings, the backup). What the sync did not push, the next start does.
        keep_aside(app, "le dossier des données ne répond pas", true);
        return false;
    }
    // A full or read-only data folder sends the rescue elsewhere, whoever
    // closed: the window's question said where.
    if (saved.kind == BoundedSave::Result::Failed)
        keep_aside(app, saved.failure, false);
    if (app.config->save_error())
        (void)app.config->save_again();
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = finished->get_future().share();
    if (left_behind)
        *left_behind = done;
    std::thread([runner = app.sync_runner, doc = app.doc, finished] {
        try {
            runner->run(sharing::SyncRunner::Kind::Full);
            (void)doc->backup(20);
        } catch (...) {
            // The program ends either way.
        }
        finished->set_value();
    }).detach();
    return done.wait_for(bound) == std::future_status::ready;
}

} // namespace app
