/*
 * Runs the sync loops one turn at a time against a simulated clock, so each test can check at what
 * simulated moment a pull or a status event happens, and how many there are. SimClock moves its
 * time only inside sleep_for and take_event. Its during_sleep hook injects a folder event or a
 * status signal in the middle of a settling sleep, which is how bursts that keep going are
 * produced. The FolderEvents test alone uses the real steady clock, to show that a wait honours
 * its deadline.
 */
#include "sync/sync_loops.hpp"

#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace sharing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Time moves only when a loop waits; `during_sleep` runs inside a sleep.
class SimClock final : public SyncClock {
  public:
    time_point now() override { return t; }
    // The hook is taken out with std::exchange before it runs, so it fires in one sleep only. It
    // runs before time advances, as if the event came during the wait.
    void sleep_for(std::chrono::milliseconds d) override {
        if (during_sleep)
            std::exchange(during_sleep, nullptr)();
        t += d;
    }
    // Queued events are consumed at once and time does not move; with none queued, time jumps
    // straight to the deadline, as a wait that timed out would.
    bool take_event(FolderEvents& events, time_point deadline) override {
        if (events.queued() > 0) {
            events.take_until(t);
            return true;
        }
        t = deadline;
        return false;
    }
    // Never blocks: it hands back the current version. A version equal to the one already seen
    // fails the test instead of hanging it.
    std::uint64_t wait_changed(ChangeNotifier& n, std::uint64_t seen) override {
        EXPECT_NE(n.version(), seen) << "the emitter would wait for ever";
        return n.version();
    }
    time_point t{};
    std::function<void()> during_sleep;
};

} // namespace

TEST(PullLoop, PullsEvery20sWithoutChangesAnd800msAfterABurst) {
    auto clock = std::make_shared<SimClock>();
    auto events = std::make_shared<FolderEvents>();
    std::vector<std::chrono::milliseconds> pulls;
    std::vector<bool> periodic;
    PullLoop loop(
        events,
        [&](bool on_period) {
            pulls.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(clock->t.time_since_epoch()));
            periodic.push_back(on_period);
        },
        clock);
    // With no events each turn waits the whole period and pulls on it: 0 + 20000 = 20000 ms, then
    // 40000 ms, both with on_period true.
    loop.turn();
    loop.turn();
    EXPECT_EQ(pulls, (std::vector{20000ms, 40000ms}));
    // Ten changes, then more during the settling wait: one pull.
    for (int i = 0; i < 10; ++i)
        events->send();
    clock->during_sleep = [&] { events->send(); };
    loop.turn();
    // The burst is noticed at 40000 ms and settles for 800 ms, giving 40800. The event sent during
    // that sleep is taken by the same pull and does not cause a second one.
    EXPECT_EQ(pulls.back(), 40800ms);
    EXPECT_EQ(events->queued(), 0u);
    // The next period counts from the burst's pull: 40800 + 20000 = 60800 ms.
    loop.turn();
    EXPECT_EQ(pulls.back(), 60800ms);
    EXPECT_EQ(pulls.size(), 4u);
    EXPECT_EQ(periodic, (std::vector<bool>{true, true, false, true}));
}

TEST(PullLoop, SurvivesAPullThatThrows) {
    auto clock = std::make_shared<SimClock>();
    int n = 0;
    PullLoop loop(
        std::make_shared<FolderEvents>(),
        [&] {
            ++n;
            throw std::runtime_error("x");
        },
        clock);
    // The loop must swallow the exception: the second turn still calls the pull, so n reaches 2.
    loop.turn();
    loop.turn();
    EXPECT_EQ(n, 2);
}

TEST(FolderEvents, WaitsWithARealDeadline) {
    FolderEvents e;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.take_until(start + 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    e.send();
    e.send();
    // Events are queued, so a deadline already past still returns true at once; take_until has
    // taken one of the two sends, and drain reports the one left.
    EXPECT_TRUE(e.take_until(start));
    EXPECT_EQ(e.drain(), 1u);
}

class EmitterTest : public TempDirTest {};

TEST_F(EmitterTest, ChangesWithin50msGiveOneEvent) {
    auto cfg = std::make_shared<config::ConfigStore>(dir / "device.json", config::DeviceConfig{});
    auto doc = *docstore::DocStore::open(dir);
    auto sync = std::make_shared<SyncService>(cfg, doc);
    auto clock = std::make_shared<SimClock>();
    std::vector<std::pair<std::chrono::milliseconds, std::string>> events;
    sync->status_changed().signal();
    StatusEmitter emitter(
        sync,
        [&](const nlohmann::ordered_json& s) {
            events.emplace_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(clock->t.time_since_epoch()),
                s.dump());
        },
        clock);
    // Nothing at start: the change before the subscription is not sent.
    EXPECT_EQ(sync->status_changed().version(), 1u);
    sync->status_changed().signal();
    clock->during_sleep = [&] { sync->status_changed().signal(); }; // 10 ms later
    // The signal at 0 ms opens a 50 ms gathering window. The one 10 ms into it is folded in, so a
    // single event at 50 ms carries the status text.
    emitter.turn();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 50ms);
    EXPECT_TRUE(events[0].second.starts_with(R"({"configured":false,"folder":null)"));
    sync->status_changed().signal();
    // A later signal opens a new window: 50 + 50 = 100 ms.
    emitter.turn();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, 100ms);
}
