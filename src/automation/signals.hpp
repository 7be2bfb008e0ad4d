#pragma once

#include "automation/clock.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace automation {

// A notify-one wake-up: a signal given while nobody waits is kept (one at
// most) and ends the next wait at once.
class WakeSignal {
  public:
    void notify() {
        {
            std::lock_guard lock(mutex_);
            stored_ = true;
        }
        cv_.notify_one();
    }

    enum class Woken { Signal, Deadline, Closed };

    // Waits for the signal, or until `deadline` when given.
    Woken wait(Clock& clock, std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        bool got = clock.wait_until(lock, cv_, deadline, [&] { return stored_ || closed_; });
        if (closed_)
            return Woken::Closed;
        if (!got)
            return Woken::Deadline;
        stored_ = false;
        return Woken::Signal;
    }

    // Ends every wait for good (tests and shutdown).
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stored_ = false;
    bool closed_ = false;
};

// A change signal without a value: every bump raises the version; a watcher
// learns that something changed since it last looked, however many times.
class ChangeSignal {
  public:
    void bump() {
        {
            std::lock_guard lock(mutex_);
            ++version_;
        }
        cv_.notify_all();
    }

    std::uint64_t version() const {
        std::lock_guard lock(mutex_);
        return version_;
    }

    // Waits until the version is newer than `seen`; nullopt once closed.
    std::optional<std::uint64_t> wait_newer(Clock& clock, std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        clock.wait_until(lock, cv_, std::nullopt, [&] { return version_ > seen || closed_; });
        if (closed_)
            return std::nullopt;
        return version_;
    }

    // Sleeps until `deadline` unless closed first; false once closed.
    bool sleep_until(Clock& clock, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        clock.wait_until(lock, cv_, deadline, [&] { return closed_; });
        return !closed_;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t version_ = 0;
    bool closed_ = false;
};

} // namespace automation
