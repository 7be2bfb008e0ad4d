#pragma once

// The one place where runs against the shared folder start: one run at a
// time, on a thread of its own. A run asked for while one is under way starts
// nothing: every such request is folded into one run after the current one.

#include "sync/sync_service.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sharing {

class SyncRunner {
  public:
    // Ordered: requests folded together run as the largest of them.
    enum class Kind {
        // A pull after a change in the devices folder.
        FolderPull,
        // The periodic pull (a failed push is tried again first).
        PeriodicPull,
        // The first run of a start: changes saved but not pushed by the last
        // exit are pending, then the periodic pull.
        Start,
        // A push, then a pull.
        Full,
    };

    struct Ticket {
        // The number of the run that carries the request.
        std::uint64_t run = 0;
        // Nothing was under way nor asked for: this request starts that run.
        bool started = false;
    };

    explicit SyncRunner(std::shared_ptr<SyncService> sync);
    // Waits for the run under way, if any.
    ~SyncRunner();
    SyncRunner(const SyncRunner&) = delete;
    SyncRunner& operator=(const SyncRunner&) = delete;

    Ticket request(Kind kind);
    // Whether run `run` has ended by `deadline` (waits without one).
    bool wait_for(std::uint64_t run,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // A request, then the wait for the run that carries it.
    void run(Kind kind);

    // When the run under way started (ms since the epoch).
    std::optional<double> running_since() const;
    std::uint64_t runs_ended() const;

  private:
    void work();

    std::shared_ptr<SyncService> sync_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Kind> queued_;
    std::optional<double> running_since_;
    std::uint64_t started_ = 0;
    std::uint64_t ended_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace sharing
