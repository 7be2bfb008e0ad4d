#include "app/exit_work.hpp"

#include "app/end_notes.hpp"

#include "config/data_dir.hpp"

#include <future>
#include <iostream>
#include <thread>

namespace app {

bool finish_before_exit(App& app, bool by_signal, std::chrono::milliseconds bound) {
    // The edits are safe on disk before anything waits on the shared folder.
    if (auto saved = app.doc->save(); !saved && by_signal) {
        // A full or read-only data folder sends the rescue elsewhere; only
        // when no place takes it is the loss said, now and at the next start.
        auto kept = keep_unsaved(app.handle.data_dir, app.doc->encode_state());
        if (!kept) {
            std::cerr << lost_at_exit_text(saved.error().message) << std::endl;
            mark_lost(app.handle.data_dir, saved.error().message);
        } else if (kept->parent_path() != app.handle.data_dir) {
            std::cerr << "TVL : les dernières modifications n’ont pas pu être enregistrées ("
                      << saved.error().message << ") ; elles sont gardées dans « "
                      << config::path_text(*kept) << " » pour le prochain démarrage." << std::endl;
        }
    }
    if (app.config->save_error())
        (void)app.config->save_again();
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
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
