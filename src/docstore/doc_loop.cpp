#include "docstore/doc_loop.hpp"

#include <thread>

namespace docstore {

Spawn detached_thread() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

DocLoop::DocLoop(std::shared_ptr<DocStore> doc, util::BroadcastReceiver<DocUpdate> updates,
                 std::shared_ptr<SyncControl> sync, EmitFn emit, std::shared_ptr<LoopClock> clock,
                 Spawn spawn)
    : doc_(std::move(doc)), updates_(std::move(updates)), sync_(std::move(sync)),
      emit_(std::move(emit)), clock_(std::move(clock)), spawn_(std::move(spawn)) {}

void DocLoop::run() {
    while (turn()) {
    }
}

bool DocLoop::turn() {
    std::optional<time_point> deadline = save_at_;
    if (sync_at_ && (!deadline || *sync_at_ < *deadline)) {
        deadline = sync_at_;
    }
    // When a deadline has passed and messages wait too, either may go first,
    // so that a steady stream of messages cannot hold a due sync back.
    if (deadline && clock_->now() >= *deadline && (coin_() & 1)) {
        on_deadline();
        return true;
    }
    util::Received<DocUpdate> r = clock_->recv(updates_, deadline);
    if (auto* update = std::get_if<DocUpdate>(&r)) {
        on_update(*update);
    } else if (std::holds_alternative<util::Lagged>(r)) {
        // Updates were lost: the interface gets the whole document instead.
        emit_bytes(doc_->encode_state());
    } else if (std::holds_alternative<util::Closed>(r)) {
        return false;
    } else {
        on_deadline();
    }
    return true;
}

void DocLoop::on_update(const DocUpdate& update) {
    if (update.origin != "renderer") {
        emit_bytes(update.update);
    }
    time_point now = clock_->now();
    save_at_ = now + save_delay;
    if (update.origin != "sync" && sync_->is_configured()) {
        sync_->mark_pending();
        sync_at_ = now + sync_delay;
    }
}

void DocLoop::on_deadline() {
    time_point now = clock_->now();
    if (save_at_ && *save_at_ <= now) {
        save_at_.reset();
        // A save made elsewhere (a change sent while saving failed) may have
        // worked since: the failure told to the interface no longer holds,
        // and a new one must be told again.
        if (reported_error_ && !doc_->save_error())
            report_save(std::nullopt);
        // The next change schedules another save; until one succeeds the
        // interface shows that changes are not saved.
        auto saved = doc_->save();
        report_save(saved ? std::nullopt : std::optional<std::string>(saved.error().message));
    }
    if (sync_at_ && *sync_at_ <= now) {
        sync_at_.reset();
        start_sync();
    }
}

bool DocLoop::sync_running() const {
    std::lock_guard lock(run_->mutex);
    return run_->running;
}

void DocLoop::start_sync() {
    {
        std::lock_guard lock(run_->mutex);
        if (run_->running) {
            // Changes made during this run go out with the next one.
            run_->again = true;
            return;
        }
        run_->running = true;
    }
    auto work = [run = run_, sync = sync_] {
        for (;;) {
            try {
                sync->full_sync();
            } catch (...) {
                // An abnormal end of the sync run does not stop the loop.
            }
            std::lock_guard lock(run->mutex);
            if (!run->again) {
                run->running = false;
                return;
            }
            run->again = false;
        }
    };
    try {
        spawn_(std::move(work));
    } catch (...) {
        std::lock_guard lock(run_->mutex);
        run_->running = false;
    }
}

void DocLoop::report_save(const std::optional<std::string>& error) {
    if (error == reported_error_) {
        return;
    }
    reported_error_ = error;
    try {
        emit_("doc:save", error ? nlohmann::json(*error) : nlohmann::json(nullptr));
    } catch (...) {
        // A failed emit changes nothing here.
    }
}

void DocLoop::emit_bytes(const std::vector<std::uint8_t>& bytes) {
    try {
        emit_("doc:update", nlohmann::json(bytes));
    } catch (...) {
        // A failed emit changes nothing here.
    }
}

} // namespace docstore
