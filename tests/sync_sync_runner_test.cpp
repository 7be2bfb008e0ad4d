/*
 * Drives SyncRunner over a real SyncService whose folder access goes through a Gate, so that a run
 * can be held at a known point while other threads make requests. Each test starts with one member
 * that has created a space, with the gate installed as the service's folder gate and the runner
 * built last. Teardown opens the gate before destroying the runner. The tests check how concurrent
 * requests fold into a single follow-up run, how running_since is published in the status and
 * cleared, and that deadlines on waits hold while a run hangs.
 */
#include "sync/sync_runner.hpp"

#include "docstore/doc_store.hpp"
#include "docstore_temp_dir.hpp"
#include "folder_gate.hpp"
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

using namespace sharing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = SyncRunner::Kind;

namespace {

// One member of a space over a real folder whose answers the gate holds.
class SyncRunnerTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Set before the space is created so that its key stays out of the system keychain.
        // TearDown clears it so later tests are not affected.
        setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "cloud");
        config::DeviceConfig c;
        c.device_id = "aaaaaaaaaaaa";
        config = std::make_shared<config::ConfigStore>(dir / "data" / "device.json", c);
        doc = *docstore::DocStore::open(dir / "data");
        sync = std::make_shared<SyncService>(config, doc);
        ASSERT_TRUE(sync->create_space(dir / "cloud", "Ici", "Sable-Bleu-2024:ok"));
        // The service calls the gate at its folder gate, so closing the gate holds a run there and
        // the gate's counters show how many accesses went through.
        sync->set_folder_gate([this] { gate.pass(); });
        runner = std::make_unique<SyncRunner>(sync);
    }
    void TearDown() override {
        // Opening the gate first lets a run held there finish, so destroying the runner does not
        // leave that run blocked.
        gate.set(true);
        runner.reset();
        unsetenv("QUORVEL_NO_KEYCHAIN");
        TempDirTest::TearDown();
    }
    // Turns a relative limit into the absolute steady-clock deadline that wait_for takes. Returns
    // true when run number `run` has ended by then.
    bool ended_within(std::uint64_t run, std::chrono::milliseconds d) {
        return runner->wait_for(run, std::chrono::steady_clock::now() + d);
    }

    Gate gate;
    std::shared_ptr<config::ConfigStore> config;
    std::shared_ptr<docstore::DocStore> doc;
    std::shared_ptr<SyncService> sync;
    std::unique_ptr<SyncRunner> runner;
};

} // namespace

TEST_F(SyncRunnerTest, RequestsDuringARunFoldIntoOneRunAfterIt) {
    gate.set(false);
    // The gate is closed, so this first run starts and then hangs at its first folder access.
    const auto first = runner->request(Kind::FolderPull);
    EXPECT_TRUE(first.started);
    ASSERT_TRUE(gate.someone_waits_within(5s));

    // From every source at once, while the first run hangs.
    const std::vector<Kind> kinds{Kind::FolderPull, Kind::PeriodicPull, Kind::Full,
                                  Kind::FolderPull, Kind::PeriodicPull, Kind::FolderPull,
                                  Kind::Full,       Kind::FolderPull};
    std::vector<std::future<SyncRunner::Ticket>> asked;
    for (Kind k : kinds)
        asked.push_back(std::async(std::launch::async, [this, k] { return runner->request(k); }));
    // Every request made while the run hangs is answered at once. None of them starts anything,
    // and all get the one run that follows, first.run + 1.
    for (auto& a : asked) {
        ASSERT_EQ(a.wait_for(1s), std::future_status::ready);
        const auto t = a.get();
        EXPECT_FALSE(t.started);
        EXPECT_EQ(t.run, first.run + 1);
    }
    // The pause gives any run that started by mistake time to reach the gate before the count is
    // checked.
    std::this_thread::sleep_for(200ms);
    // Nothing started beside the hung run.
    EXPECT_EQ(gate.passed(), 1);
    EXPECT_EQ(runner->runs_ended(), 0u);

    // A Full request was among those folded, so the follow-up run must push; last_push moving
    // proves it.
    const auto pushed_before = sync->status_snapshot().last_push;
    gate.set(true);
    ASSERT_TRUE(ended_within(first.run + 1, 10s));
    // The pull, then one push and one pull: the largest of the folded requests.
    EXPECT_EQ(gate.passed(), 3);
    EXPECT_NE(sync->status_snapshot().last_push, pushed_before);
    // A further pause shows that no third run follows the folded one.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runner->runs_ended(), 2u);
    EXPECT_EQ(gate.passed(), 3);

    // Idle again: the next request runs at once, alone.
    const auto later = runner->request(Kind::PeriodicPull);
    EXPECT_TRUE(later.started);
    // Runs are numbered from 1: the hung run, the folded run, then this one as 3.
    EXPECT_EQ(later.run, 3u);
    ASSERT_TRUE(ended_within(later.run, 10s));
    // A periodic pull passes the gate once: 3 + 1 = 4.
    EXPECT_EQ(gate.passed(), 4);
}

TEST_F(SyncRunnerTest, TheStatusShowsARunUnderWayUntilItEnds) {
    auto changes = sync->status_changed().version();
    EXPECT_EQ(sync->status_snapshot().running_since, std::nullopt);
    EXPECT_TRUE(to_json(sync->status_snapshot())["runningSince"].is_null());
    gate.set(false);
    // before and after bracket both the request and its arrival at the gate, so running_since must
    // lie between them.
    const double before = util::now_ms();
    const auto t = runner->request(Kind::Full);
    ASSERT_TRUE(gate.someone_waits_within(5s));
    const double after = util::now_ms();
    // Told to whoever waits for status changes, before the run ends.
    EXPECT_NE(sync->status_changed().version(), changes);
    auto s = sync->status_snapshot();
    ASSERT_TRUE(s.running_since);
    EXPECT_GE(*s.running_since, before);
    EXPECT_LE(*s.running_since, after);
    EXPECT_EQ(to_json(s)["runningSince"], *s.running_since);
    EXPECT_EQ(runner->running_since(), s.running_since);
    // It stays while the folder hangs.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sync->status_snapshot().running_since, s.running_since);

    // The version is taken again so that the end of the run must signal a change of its own.
    changes = sync->status_changed().version();
    gate.set(true);
    ASSERT_TRUE(ended_within(t.run, 10s));
    EXPECT_NE(sync->status_changed().version(), changes);
    EXPECT_EQ(sync->status_snapshot().running_since, std::nullopt);
    EXPECT_EQ(runner->running_since(), std::nullopt);
    EXPECT_TRUE(to_json(sync->status_snapshot())["runningSince"].is_null());
}

TEST_F(SyncRunnerTest, LeavingTheSpaceDuringARunKeepsItShown) {
    gate.set(false);
    const auto t = runner->request(Kind::PeriodicPull);
    ASSERT_TRUE(gate.someone_waits_within(5s));
    // Leaving while the run hangs keeps running_since set; only the end of the run clears it.
    ASSERT_TRUE(sync->leave_space());
    EXPECT_TRUE(sync->status_snapshot().running_since);
    gate.set(true);
    ASSERT_TRUE(ended_within(t.run, 10s));
    EXPECT_FALSE(sync->status_snapshot().running_since);
}

TEST_F(SyncRunnerTest, AWaitEndsAtItsDeadlineWhileTheRunHangs) {
    gate.set(false);
    const auto t = runner->request(Kind::Full);
    ASSERT_TRUE(gate.someone_waits_within(5s));
    const auto start = std::chrono::steady_clock::now();
    // The wait returns false only after its full 300 ms: it neither returns early nor hangs past
    // its deadline.
    EXPECT_FALSE(ended_within(t.run, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    gate.set(true);
    EXPECT_TRUE(ended_within(t.run, 10s));
}

TEST_F(SyncRunnerTest, OfManyRequestsAtOnceOnlyOneStartsTheRun) {
    gate.set(false);
    std::vector<std::future<SyncRunner::Ticket>> asked;
    for (int i = 0; i < 10; ++i)
        asked.push_back(
            std::async(std::launch::async, [this] { return runner->request(Kind::Full); }));
    int starters = 0;
    std::uint64_t last_run = 0;
    for (auto& a : asked) {
        const auto t = a.get();
        // Ten concurrent requests while the gate is closed: exactly one starts a run. The rest
        // join either that run or the single one after it, so at most two runs end.
        starters += t.started ? 1 : 0;
        last_run = std::max(last_run, t.run);
    }
    EXPECT_EQ(starters, 1);
    ASSERT_TRUE(gate.someone_waits_within(5s));
    gate.set(true);
    ASSERT_TRUE(ended_within(last_run, 10s));
    EXPECT_LE(runner->runs_ended(), 2u);
}

TEST_F(SyncRunnerTest, APullOutsideTheRunnerWaitsForTheRunnersPull) {
    gate.set(false);
    const auto run = runner->request(Kind::FolderPull);
    ASSERT_TRUE(gate.someone_waits_within(5s));
    // As creating, joining or changing the passphrase pull.
    auto direct = std::async(std::launch::async, [this] { sync->pull(); });
    // The direct pull does not reach the gate while the runner's pull waits there. It is held
    // before the gate, and most_waiting staying at 1 confirms this.
    EXPECT_EQ(direct.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(gate.most_waiting(), 1);
    gate.set(true);
    ASSERT_EQ(direct.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(ended_within(run.run, 10s));
    // Both pulls went through the gate, one after the other.
    EXPECT_EQ(gate.passed(), 2);
    EXPECT_EQ(gate.most_waiting(), 1);
}

TEST_F(SyncRunnerTest, ARunStartedAfterAQuietSpellStartsWhenAskedFor) {
    // The runner has waited for a request since it was built, then after a
    // first run ends it waits again: neither wait counts as part of a run.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The idle spell before each request gives the check its point. A running_since taken from
        // when the runner began waiting would come before `asked`.
        std::this_thread::sleep_for(1500ms);
        gate.set(false);
        const double asked = util::now_ms();
        const auto t = runner->request(Kind::PeriodicPull);
        ASSERT_TRUE(gate.someone_waits_within(5s));
        auto since = sync->status_snapshot().running_since;
        ASSERT_TRUE(since);
        EXPECT_GE(*since, asked);
        EXPECT_EQ(runner->running_since(), since);
        gate.set(true);
        ASSERT_TRUE(ended_within(t.run, 10s));
    }
}

TEST_F(SyncRunnerTest, TheStartRunIsShownWhileTheShareHangsAndLaterPullsWaitBehindIt) {
    gate.set(false);
    const double asked = util::now_ms();
    const auto start = runner->request(Kind::Start);
    EXPECT_TRUE(start.started);
    // The check of changes left unpushed is part of the run: it is shown.
    ASSERT_TRUE(gate.someone_waits_within(5s));
    auto since = sync->status_snapshot().running_since;
    ASSERT_TRUE(since);
    EXPECT_GE(*since, asked);
    // The periodic pull asked for meanwhile is queued behind it, not lost.
    const auto periodic = runner->request(Kind::PeriodicPull);
    // A request made during the start run gets the next run number and does not start one. That
    // run ends with a pull done: two runs in all.
    EXPECT_FALSE(periodic.started);
    EXPECT_EQ(periodic.run, start.run + 1);
    gate.set(true);
    ASSERT_TRUE(ended_within(periodic.run, 10s));
    EXPECT_EQ(runner->runs_ended(), 2u);
    EXPECT_TRUE(sync->status_snapshot().last_pull);
}
