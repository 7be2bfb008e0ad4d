/*
 * Two clocks behind one interface. SystemClock forwards to the system time and the standard
 * condition variable waits. ManualClock keeps a fixed wall start plus an elapsed duration that
 * only advance and advance_to_next_deadline move. Its wait_until registers each waiting thread's
 * mutex, condition variable and deadline, so an advance can wake every waiter to re-check its
 * predicate and deadline. The waiter count and the begun counter let a caller wait until threads
 * are parked before advancing.
 */
#include "automation/clock.hpp"

#include "util/time.hpp"

#include <algorithm>

namespace automation {

double SystemClock::wall_ms() const {
    return util::now_ms();
}

bool SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::optional<time_point> deadline,
                             const std::function<bool()>& pred) {
    // Without a deadline the wait ends only when pred holds, so the result is true.
    if (!deadline) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_until(lock, *deadline, pred);
}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return time_point{} + elapsed_;
}

double ManualClock::wall_ms() const {
    std::lock_guard lock(mutex_);
    return wall_start_ +
           static_cast<double>(
               std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count());
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::optional<time_point> deadline,
                             const std::function<bool()>& pred) {
    // self lives on this frame and is erased from waiting_ before returning, so waiting_ never
    // holds a pointer past its wait.
    Waiter self{lock.mutex(), &cv, deadline};
    {
        std::lock_guard own(mutex_);
        waiting_.push_back(&self);
        ++begun_;
        waiters_changed_.notify_all();
    }
    bool result;
    for (;;) {
        if (pred()) {
            result = true;
            break;
        }
        if (deadline && now() >= *deadline) {
            result = false;
            break;
        }
        // A plain wait: manual time never moves by itself, so only a notification on cv, such as
        // one from wake_all, ends it.
        cv.wait(lock);
    }
    std::lock_guard own(mutex_);
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &self));
    waiters_changed_.notify_all();
    return result;
}

void ManualClock::wake_all(std::unique_lock<std::mutex>& own) {
    // The pairs are copied and mutex_ released before notifying. wait_until holds the waiter's
    // mutex and then takes mutex_, so taking them here in the reverse order could deadlock.
    std::vector<std::pair<std::mutex*, std::condition_variable*>> copy;
    for (Waiter* w : waiting_)
        copy.emplace_back(w->mutex, w->cv);
    own.unlock();
    // Taking each waiter's mutex orders the notification after its check.
    for (auto [m, cv] : copy) {
        std::lock_guard l(*m);
        cv->notify_all();
    }
    own.lock();
}

void ManualClock::advance(duration d) {
    std::unique_lock own(mutex_);
    elapsed_ += d;
    wake_all(own);
}

bool ManualClock::advance_to_next_deadline() {
    std::unique_lock own(mutex_);
    std::optional<time_point> next;
    for (Waiter* w : waiting_)
        if (w->deadline && (!next || *w->deadline < *next))
            next = w->deadline;
    if (!next)
        return false;
    // Time never goes back: with 5 s elapsed and the nearest deadline at 3 s, elapsed stays 5 s
    // and the waiters are only woken.
    if (*next > time_point{} + elapsed_)
        elapsed_ = *next - time_point{};
    wake_all(own);
    return true;
}

bool ManualClock::wait_for_waiters(std::size_t n, std::chrono::milliseconds bound) {
    std::unique_lock own(mutex_);
    return waiters_changed_.wait_for(own, bound, [&] { return waiting_.size() >= n; });
}

std::uint64_t ManualClock::waits_begun() const {
    std::lock_guard lock(mutex_);
    return begun_;
}

bool ManualClock::wait_for_waits_begun(std::uint64_t n, std::chrono::milliseconds bound) {
    std::unique_lock own(mutex_);
    return waiters_changed_.wait_for(own, bound, [&] { return begun_ >= n; });
}

std::size_t ManualClock::waiters() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

} // namespace automation
