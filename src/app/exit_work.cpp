#include "app/exit_work.hpp"

#include "app/end_notes.hpp"

#include <future>
#include <thread>

namespace app {

bool finish_before_exit(App& app, bool by_signal, std::chrono::milliseconds bound) {
    // The edits are safe on disk before anything waits on the shared folder.
    if (!app.doc->save() && by_signal)
        (void)keep_unsaved(app.handle.data_dir, app.doc->encode_state());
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
