#pragma once

// The two background loops of the shared folder: pull_loop pulls 800 ms after
// a change in the devices folder (all changes of that wait folded into one),
// and otherwise every 20 s; the status emitter sends the status 50 ms after a
// change (all changes of those 50 ms folded into one event). Time comes from
// a SyncClock so that tests can drive the loops without waiting.

#include "sync/sync_service.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace sharing {

// An unbounded channel of empty notifications: only their count matters.
class FolderEvents {
  public:
    void send();
    // Takes one notification, waiting until `deadline`; false on time-out.
    bool take_until(std::chrono::steady_clock::time_point deadline);
    // Takes every queued notification without waiting; how many there were.
    std::uint64_t drain();
    std::uint64_t queued() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t count_ = 0;
};

class SyncClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~SyncClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
    virtual bool take_event(FolderEvents& events, time_point deadline) = 0;
    // The notifier's version once it differs from `seen`.
    virtual std::uint64_t wait_changed(ChangeNotifier& notifier, std::uint64_t seen) = 0;
};

class SteadySyncClock final : public SyncClock {
  public:
    time_point now() override;
    void sleep_for(std::chrono::milliseconds d) override;
    bool take_event(FolderEvents& events, time_point deadline) override;
    std::uint64_t wait_changed(ChangeNotifier& notifier, std::uint64_t seen) override;
};

class PullLoop {
  public:
    static constexpr std::chrono::milliseconds settle{800};
    static constexpr std::chrono::milliseconds period{20000};

    // `pull` is told whether it comes from the 20 s period (true) or from a
    // change in the folder.
    PullLoop(std::shared_ptr<FolderEvents> events, std::function<void(bool periodic)> pull,
             std::shared_ptr<SyncClock> clock = std::make_shared<SteadySyncClock>());
    PullLoop(std::shared_ptr<FolderEvents> events, std::function<void()> pull,
             std::shared_ptr<SyncClock> clock = std::make_shared<SteadySyncClock>());
    // One wait and one pull.
    void turn();
    [[noreturn]] void run();

  private:
    std::shared_ptr<FolderEvents> events_;
    std::function<void(bool)> pull_;
    std::shared_ptr<SyncClock> clock_;
};

using StatusEmit = std::function<void(const nlohmann::ordered_json& status)>;

class StatusEmitter {
  public:
    static constexpr std::chrono::milliseconds settle{50};

    // `seen` is the notifier's version when the subscription was taken.
    StatusEmitter(std::shared_ptr<SyncService> sync, StatusEmit emit,
                  std::shared_ptr<SyncClock> clock = std::make_shared<SteadySyncClock>());
    // Waits for a change not yet seen, then 50 ms, then emits one event.
    void turn();
    [[noreturn]] void run();

  private:
    std::shared_ptr<SyncService> sync_;
    StatusEmit emit_;
    std::shared_ptr<SyncClock> clock_;
    std::uint64_t seen_;
};

} // namespace sharing
