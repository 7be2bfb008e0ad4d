#pragma once

// The document loop follows every committed change of the document: it sends
// it to the interface as "doc:update" (unless the interface made it), saves
// the document 600 ms after the last change (and at most 2 s after the first
// change it has not saved, so that a steady stream of changes cannot hold the
// save back), and, while a shared space is
// configured, marks it pending and runs a full sync 3 s after the last change
// that did not come from the shared folder (and at most 10 s after the first
// such change it has not sent). The sync runs beside the loop,
// one run at a time, so that a shared folder that stops answering never holds
// back a save; a sync due while one runs starts once it has ended. A save
// that fails is reported to the interface as "doc:save" with the failure's
// text, and its success after a failure as "doc:save" with null; the next
// change schedules it again. It runs on a thread of its own (`run` blocks
// until the update broadcast closes); time comes from a LoopClock so that
// tests can drive it without waiting. Updates reach the interface through a
// thread of their own, in order, so that forwarding a large one never holds
// a save back.

#include "docstore/doc_store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace docstore {

// What the loop needs of the sharing service.
class SyncControl {
  public:
    virtual ~SyncControl() = default;
    virtual bool is_configured() = 0;
    virtual void mark_pending() = 0;
    // Runs to its end on the calling thread; its failures stay in its status.
    virtual void full_sync() = 0;
};

// The sharing service before a space exists: nothing to do.
class NoSync final : public SyncControl {
  public:
    bool is_configured() override { return false; }
    void mark_pending() override {}
    void full_sync() override {}
};

class LoopClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~LoopClock() = default;
    virtual time_point now() = 0;
    // The next message of `updates`, or TimedOut once `deadline` has come
    // (never without a deadline).
    virtual util::Received<DocUpdate> recv(util::BroadcastReceiver<DocUpdate>& updates,
                                           std::optional<time_point> deadline) = 0;
};

class SteadyLoopClock final : public LoopClock {
  public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    util::Received<DocUpdate> recv(util::BroadcastReceiver<DocUpdate>& updates,
                                   std::optional<time_point> deadline) override {
        return updates.recv_until(deadline);
    }
};

// Starts a piece of work on another thread (tests may run it inline).
using Spawn = std::function<void(std::function<void()>)>;
Spawn detached_thread();

// Sends an event to the web views with its payload as JSON text; its outcome
// is not examined. The text is handed over, never copied: it may become the
// script that carries it.
using EmitFn = std::function<void(std::string_view event, std::string json_text)>;

// The "doc:update" payload: the update's bytes as one base64 JSON string,
// written straight into one text (with room left for the script around it).
std::string update_payload(std::span<const std::uint8_t> bytes);

class DocLoop {
  public:
    using time_point = LoopClock::time_point;
    static constexpr std::chrono::milliseconds save_delay{600};
    static constexpr std::chrono::milliseconds save_max_delay{2000};
    static constexpr std::chrono::milliseconds sync_delay{3000};
    // A steady stream of changes holds the push back no longer than this.
    static constexpr std::chrono::milliseconds sync_max_delay{10000};
    // Updates waiting for the interface beyond these are replaced by the
    // whole document, which holds them all.
    static constexpr std::size_t forward_bound_bytes = std::size_t{64} << 20;
    static constexpr std::size_t forward_bound_count = update_capacity;

    // `updates` should be subscribed before the first change to follow.
    DocLoop(std::shared_ptr<DocStore> doc, util::BroadcastReceiver<DocUpdate> updates,
            std::shared_ptr<SyncControl> sync, EmitFn emit,
            std::shared_ptr<LoopClock> clock = std::make_shared<SteadyLoopClock>(),
            Spawn spawn = detached_thread());

    // Runs until the update broadcast closes.
    void run();
    // One turn: a message, a lag, or due deadlines handled. False once the
    // broadcast has closed.
    bool turn();

    std::optional<time_point> save_at() const { return save_at_; }
    std::optional<time_point> sync_at() const { return sync_at_; }
    bool sync_running() const;

  private:
    // Takes the update's bytes.
    void on_update(DocUpdate& update);
    // A lag lost updates whose origins are unknown.
    void on_lost_updates();
    void on_deadline();
    void schedule_save(time_point now);
    void schedule_sync(time_point now);
    // Queues `bytes` for the interface, or the whole document when none.
    void forward(std::optional<std::vector<std::uint8_t>> bytes);
    void report_save(const std::optional<std::string>& error);
    void start_sync();

    // Shared with the thread of a sync run, which may outlive the loop.
    struct SyncRun {
        std::mutex mutex;
        bool running = false;
        bool again = false;
    };

    // Shared with the thread that forwards updates, which may outlive the
    // loop.
    struct Forward {
        std::mutex mutex;
        std::deque<std::vector<std::uint8_t>> queue;
        std::size_t queued_bytes = 0;
        bool whole = false; // the whole document goes before the queue
        bool running = false;
    };

    std::shared_ptr<DocStore> doc_;
    util::BroadcastReceiver<DocUpdate> updates_;
    std::shared_ptr<SyncControl> sync_;
    EmitFn emit_;
    std::shared_ptr<LoopClock> clock_;
    Spawn spawn_;
    std::shared_ptr<SyncRun> run_ = std::make_shared<SyncRun>();
    std::shared_ptr<Forward> forward_ = std::make_shared<Forward>();
    std::optional<time_point> save_at_;
    // The first change that no save has started to hold since.
    std::optional<time_point> unsaved_since_;
    std::optional<time_point> sync_at_;
    // The first change that no sync has started to carry since.
    std::optional<time_point> unsent_since_;
    // The last save outcome told to the interface: none = saved.
    std::optional<std::string> reported_error_;
    std::minstd_rand coin_{std::random_device{}()};
};

} // namespace docstore
