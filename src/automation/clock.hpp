#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace automation {

// Every wait and every time the automation reads goes through a clock, so
// that tests can run the loop's hours in virtual time.
class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Milliseconds since 1970 UTC, whole, as a float.
    virtual double wall_ms() const = 0;
    // With `lock` held on the mutex guarding `pred`: waits on `cv` until
    // `pred` holds (true) or the deadline passes (false).
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            std::optional<time_point> deadline,
                            const std::function<bool()>& pred) = 0;
};

class SystemClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    double wall_ms() const override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::optional<time_point> deadline, const std::function<bool()>& pred) override;
};

// Virtual time for tests: stands still until `advance`.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double wall_start_ms = 1'800'000'000'000.0) : wall_start_(wall_start_ms) {}

    time_point now() const override;
    double wall_ms() const override;
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::optional<time_point> deadline, const std::function<bool()>& pred) override;

    void advance(duration d);
    // Moves time to the earliest deadline someone waits for; false if none.
    bool advance_to_next_deadline();
    // Blocks (in real time, bounded) until `n` threads wait on this clock.
    bool wait_for_waiters(std::size_t n,
                          std::chrono::milliseconds bound = std::chrono::seconds(10));
    std::size_t waiters() const;
    // How many waits have begun so far, and a bounded wait for the n-th.
    std::uint64_t waits_begun() const;
    bool wait_for_waits_begun(std::uint64_t n,
                              std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        std::optional<time_point> deadline;
    };
    void wake_all(std::unique_lock<std::mutex>& own);

    double wall_start_;
    mutable std::mutex mutex_;
    std::condition_variable waiters_changed_;
    duration elapsed_{};
    std::vector<Waiter*> waiting_;
    std::uint64_t begun_ = 0;
};

} // namespace automation
