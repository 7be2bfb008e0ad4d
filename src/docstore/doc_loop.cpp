#include "docstore/doc_loop.hpp"

#include "util/base64.hpp"

#include <thread>

namespace docstore {

std::string update_payload(std::span<const std::uint8_t> bytes) {
    // Room for the event's script around the payload, so that it can be
    // built in place.
    constexpr std::size_t script_room = 128;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4 + 2 + script_room);
    text += '"';
    util::base64_append(text, bytes);
    text += '"';
    return text;
}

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
        // What they carried is unknown, a local edit maybe that no later
        // update stands for: it is saved and shared as one.
        forward(std::nullopt);
        on_lost_updates();
    } else if (std::holds_alternative<util::Closed>(r)) {
        return false;
    } else {
        on_deadline();
    }
    return true;
}

void DocLoop::on_update(DocUpdate& update) {
    if (update.origin != "renderer") {
        forward(std::move(update.update));
    }
    time_point now = clock_->now();
    schedule_save(now);
    if (update.origin != "sync" && sync_->is_configured()) {
        sync_->mark_pending();
        schedule_sync(now);
    }
}

void DocLoop::schedule_sync(time_point now) {
    if (!unsent_since_)
        unsent_since_ = now;
    sync_at_ = std::min(now + sync_delay, *unsent_since_ + sync_max_delay);
}

void DocLoop::on_lost_updates() {
    time_point now = clock_->now();
    schedule_save(now);
    if (sync_->is_configured()) {
        sync_->mark_pending();
        schedule_sync(now);
    }
}

void DocLoop::schedule_save(time_point now) {
    if (!unsaved_since_)
        unsaved_since_ = now;
    save_at_ = std::min(now + save_delay, *unsaved_since_ + save_max_delay);
}

void DocLoop::on_deadline() {
    time_point now = clock_->now();
    if (save_at_ && *save_at_ <= now) {
        save_at_.reset();
        unsaved_since_.reset();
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
        unsent_since_.reset();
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
        emit_("doc:save", (error ? nlohmann::json(*error) : nlohmann::json(nullptr)).dump());
    } catch (...) {
        // A failed emit changes nothing here.
    }
}

void DocLoop::forward(std::optional<std::vector<std::uint8_t>> bytes) {
    {
        std::lock_guard lock(forward_->mutex);
        Forward& f = *forward_;
        bool too_far_behind = bytes && !f.queue.empty() &&
                              (f.queue.size() >= forward_bound_count ||
                               f.queued_bytes + bytes->size() > forward_bound_bytes);
        if (!bytes || too_far_behind) {
            f.queue.clear();
            f.queued_bytes = 0;
            f.whole = true;
        } else {
            f.queued_bytes += bytes->size();
            f.queue.push_back(std::move(*bytes));
        }
        if (f.running) {
            return;
        }
        f.running = true;
    }
    std::function<void()> work = [f = forward_, doc = doc_, emit = emit_] {
        for (;;) {
            std::vector<std::uint8_t> bytes;
            bool whole = false;
            {
                std::lock_guard lock(f->mutex);
                if (f->whole) {
                    f->whole = false;
                    whole = true;
                } else if (!f->queue.empty()) {
                    bytes = std::move(f->queue.front());
                    f->queue.pop_front();
                    f->queued_bytes -= bytes.size();
                } else {
                    f->running = false;
                    return;
                }
            }
            try {
                // Taken now, it holds every update that was dropped for it.
                if (whole) {
                    bytes = doc->encode_state();
                }
                std::string payload = update_payload(bytes);
                std::vector<std::uint8_t>().swap(bytes);
                emit("doc:update", std::move(payload));
            } catch (...) {
                // A failed emit changes nothing here.
            }
        }
    };
    try {
        spawn_(work);
    } catch (...) {
        // No thread to be had: forwarded here rather than lost.
        work();
    }
}

} // namespace docstore
