#include "sync/sync_runner.hpp"

#include "util/time.hpp"

#include <algorithm>

namespace sharing {

SyncRunner::SyncRunner(std::shared_ptr<SyncService> sync)
    : sync_(std::move(sync)), thread_([this] { work(); }) {}

SyncRunner::~SyncRunner() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

SyncRunner::Ticket SyncRunner::request(Kind kind) {
    Ticket ticket;
    {
        std::lock_guard lock(mutex_);
        // Only the request that finds nothing under way nor queued starts a
        // run: of many at once, one waits for it.
        ticket.started = !running_since_ && !queued_;
        queued_ = queued_ ? std::max(*queued_, kind) : kind;
        ticket.run = started_ + 1;
    }
    changed_.notify_all();
    return ticket;
}

bool SyncRunner::wait_for(std::uint64_t run,
                          std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    auto ended = [&] { return ended_ >= run || stop_; };
    if (!deadline) {
        changed_.wait(lock, ended);
        return ended_ >= run;
    }
    return changed_.wait_until(lock, *deadline, ended) && ended_ >= run;
}

void SyncRunner::run(Kind kind) {
    wait_for(request(kind).run);
}

std::optional<double> SyncRunner::running_since() const {
    std::lock_guard lock(mutex_);
    return running_since_;
}

std::uint64_t SyncRunner::runs_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void SyncRunner::work() {
    for (;;) {
        Kind kind;
        double since;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || queued_; });
            if (stop_)
                return;
            kind = *std::exchange(queued_, std::nullopt);
            ++started_;
            // The run starts now, not when the wait for it began.
            since = util::now_ms();
            running_since_ = since;
        }
        // The interface learns at once that a run is under way.
        sync_->set_running_since(since);
        try {
            switch (kind) {
            case Kind::FolderPull:
                sync_->scheduled_pull(false);
                break;
            case Kind::PeriodicPull:
                sync_->scheduled_pull(true);
                break;
            case Kind::Start:
                sync_->start_pull();
                break;
            case Kind::Full:
                sync_->full_sync();
                break;
            }
        } catch (...) {
            // An abnormal end of one run does not stop the next ones.
        }
        sync_->set_running_since(std::nullopt);
        {
            std::lock_guard lock(mutex_);
            running_since_.reset();
            ended_ = started_;
        }
        changed_.notify_all();
    }
}

} // namespace sharing
