/*
 * Implements a counted notification channel, a real-time SyncClock and two endless loops built on
 * them. FolderEvents keeps a count under a mutex: send adds one and wakes waiters, take_until
 * takes one or times out, and drain takes all at once. PullLoop waits for one event through the
 * clock until one period has passed. After an event it sleeps the settle time and drains, so a
 * burst leads to a single pull. StatusEmitter waits for the service's notifier to move past the
 * version it has seen, sleeps its settle time, records the version and emits one JSON snapshot.
 */
#include "sync/sync_loops.hpp"

#include <thread>

namespace sharing {

void FolderEvents::send() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // Notified after the lock is released, so woken waiters do not block on the mutex at once.
    cv_.notify_all();
}

bool FolderEvents::take_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate checks the count first, so a notification sent before the wait began is still
    // taken and spurious wake-ups are ignored.
    if (!cv_.wait_until(lock, deadline, [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

std::uint64_t FolderEvents::drain() {
    std::lock_guard lock(mutex_);
    return std::exchange(count_, 0);
}

std::uint64_t FolderEvents::queued() const {
    std::lock_guard lock(mutex_);
    return count_;
}

SyncClock::time_point SteadySyncClock::now() {
    return std::chrono::steady_clock::now();
}

void SteadySyncClock::sleep_for(std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
}

bool SteadySyncClock::take_event(FolderEvents& events, time_point deadline) {
    return events.take_until(deadline);
}

std::uint64_t SteadySyncClock::wait_changed(ChangeNotifier& notifier, std::uint64_t seen) {
    return notifier.wait_changed(seen, std::nullopt);
}

PullLoop::PullLoop(std::shared_ptr<FolderEvents> events, std::function<void(bool)> pull,
                   std::shared_ptr<SyncClock> clock)
    : events_(std::move(events)), pull_(std::move(pull)), clock_(std::move(clock)) {}

PullLoop::PullLoop(std::shared_ptr<FolderEvents> events, std::function<void()> pull,
                   std::shared_ptr<SyncClock> clock)
    : PullLoop(
          std::move(events), [pull = std::move(pull)](bool) { pull(); }, std::move(clock)) {}

void PullLoop::turn() {
    const bool changed = clock_->take_event(*events_, clock_->now() + period);
    if (changed) {
        clock_->sleep_for(settle);
        // Folds every event of the settle time into this pull: three sends within 800 ms give one
        // take, a drain of two, and one pull.
        events_->drain();
    }
    try {
        // True only when the wait timed out, which is the periodic case.
        pull_(!changed);
    } catch (...) {
        // An abnormal end of one pull does not stop the loop.
    }
}

void PullLoop::run() {
    for (;;)
        turn();
}

StatusEmitter::StatusEmitter(std::shared_ptr<SyncService> sync, StatusEmit emit,
                             std::shared_ptr<SyncClock> clock)
    : sync_(std::move(sync)), emit_(std::move(emit)), clock_(std::move(clock)),
      seen_(sync_->status_changed().version()) {}

void StatusEmitter::turn() {
    // The returned version is not kept; seen_ is read again after the settle time.
    clock_->wait_changed(sync_->status_changed(), seen_);
    clock_->sleep_for(settle);
    // Read after the 50 ms, so changes made during the sleep count as seen and do not start
    // another turn; a signal after this line does.
    seen_ = sync_->status_changed().version();
    try {
        emit_(to_json(sync_->status_snapshot()));
    } catch (...) {
        // A failed emit changes nothing.
    }
}

void StatusEmitter::run() {
    for (;;)
        turn();
}

} // namespace sharing
