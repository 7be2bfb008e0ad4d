/*
 * Tests for the program's exit work and for the document loop while a sync is blocked.
 * `finish_before_exit` is expected to save the document, rewrite this device's copy in the shared
 * folder and make a backup, and to return within its time bound when the folder hangs. A separate
 * test turns a `DocLoop` on its own thread to show that saves keep going while a sync is blocked.
 * The fixture routes every folder access of the sync through `gate.pass()`, so a test closes the
 * gate to hang the sync and opens it to let the sync go on.
 */
#include "app/exit_work.hpp"
#include "app/sync_adapter.hpp"

#include "app_services.hpp"
#include "docstore/doc_loop.hpp"
#include "docstore_temp_dir.hpp"
#include "folder_gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Polls `f` every 10 ms until it returns true. It returns false once the deadline has passed, so a
// 500 ms limit allows about 50 checks.
template <class F> bool eventually(F f, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ExitWork : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Set here and unset in `TearDown`, so the variable only lasts for one test.
        setenv("QUORVEL_NO_KEYCHAIN", "", 1);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "cloud");
        open_services(application, dir / "data");
        ASSERT_TRUE(application.sync->create_space(dir / "cloud", "Ici", "Sable-Bleu-2024:ok"));
        // The gate is installed after `create_space`, so creating the space never waits on it.
        application.sync->set_folder_gate([this] { gate.pass(); });
    }
    void TearDown() override {
        // The gate is opened first so that any sync thread blocked in `pass()` can finish before
        // the temporary folder is removed.
        gate.set(true);
        unsetenv("QUORVEL_NO_KEYCHAIN");
        TempDirTest::TearDown();
    }
    void edit(const std::string& id, const std::string& origin) {
        application.doc->write_entries("people", {{id, json{{"id", id}}}}, origin);
    }
    // The people of the document as it was saved.
    std::set<std::string> saved_people() {
        // A fresh store is opened from disk, so the result shows what was written to the file, not
        // what is in memory. If the open fails, the set is empty.
        auto doc = docstore::DocStore::open(dir / "data");
        std::set<std::string> out;
        if (doc)
            for (auto& [k, v] : (*doc)->read_map("people"))
                out.insert(k);
        return out;
    }
    // This device's file inside the space's folder, named after its `device_id`.
    fs::path own_copy() {
        return dir / "cloud" / "TVL – Ici" / "devices" /
               (application.config->get().device_id + ".qvk");
    }
    bool backup_made() {
        std::error_code ec;
        return fs::exists(application.doc->backup_dir(), ec) &&
               !fs::is_empty(application.doc->backup_dir(), ec);
    }

    app::App application;
    Gate gate;
};

} // namespace

TEST_F(ExitWork, SavesThenSyncsAndBacksUp) {
    edit("p1", "renderer");
    // The modification time is taken before the exit work runs. A later time afterwards shows that
    // the sync rewrote this device's copy.
    const auto before = fs::last_write_time(own_copy());
    EXPECT_TRUE(app::finish_before_exit(application));
    EXPECT_EQ(saved_people(), (std::set<std::string>{"p1"}));
    EXPECT_GT(fs::last_write_time(own_copy()), before);
    EXPECT_TRUE(backup_made());
}

TEST_F(ExitWork, AHungFolderDoesNotKeepTheProgramPastTheBound) {
    // With the gate closed, the sync blocks at its first folder access.
    gate.set(false);
    edit("p1", "renderer");
    const auto start = std::chrono::steady_clock::now();
    std::shared_future<void> left_behind;
    // The work is bounded at 1 s. The unfinished work is handed out through `left_behind` instead
    // of being waited for, so the call takes at least 1 s and well under 3 s.
    EXPECT_FALSE(app::finish_before_exit(application, 1s, &left_behind));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 3s);
    // The edit was saved before anything waited on the folder.
    EXPECT_EQ(saved_people(), (std::set<std::string>{"p1"}));
    // Let the work left behind end before the folder goes away.
    gate.set(true);
    // After the gate opens, the work left behind has 10 s to end. The backup must exist only once
    // that work is done.
    ASSERT_EQ(left_behind.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(backup_made());
}

TEST_F(ExitWork, SavesGoOnWhileTheSyncHangs) {
    std::vector<std::string> events;
    std::mutex events_lock;
    // The event callback may run on the loop's thread, so `events` is only touched under
    // `events_lock`.
    docstore::DocLoop loop(
        application.doc, application.doc->subscribe(),
        std::make_shared<app::SyncAdapter>(application.sync, application.sync_runner),
        [&](std::string_view event, const json&) {
            std::lock_guard lock(events_lock);
            events.emplace_back(event);
        });
    std::atomic<bool> stop = false;
    std::thread turns([&] {
        while (!stop)
            loop.turn();
    });
    gate.set(false);
    edit("p1", "renderer");
    // 3 s later the sync starts, and hangs.
    ASSERT_TRUE(gate.someone_waits_within(6s));
    EXPECT_TRUE(loop.sync_running());

    // The saved file is deleted before the second edit. It can only reappear if the loop saves
    // again while the sync is still blocked.
    fs::remove(dir / "data" / "congregation.ydoc");
    edit("p2", "automation");
    // Exactly one `doc:update` within 500 ms shows that the loop still turns while the sync hangs.
    EXPECT_TRUE(eventually(
        [&] {
            std::lock_guard lock(events_lock);
            return std::count(events.begin(), events.end(), "doc:update") == 1;
        },
        500ms));
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "data" / "congregation.ydoc"); }, 2s));
    EXPECT_EQ(saved_people(), (std::set<std::string>{"p1", "p2"}));

    // A sync falling due during the run waits for it, then runs once more.
    std::this_thread::sleep_for(3500ms);
    // Another sync fell due during the 3.5 s sleep, yet only one caller waits at the gate. The due
    // sync did not start a second run alongside the first.
    EXPECT_EQ(gate.waiting, 1);
    const auto first_push = application.sync->status_snapshot().last_push;
    gate.set(true);
    EXPECT_TRUE(eventually([&] { return !loop.sync_running(); }, 10s));
    // A changed `last_push` and no pending flag show that the queued run happened once the first
    // run ended.
    EXPECT_NE(application.sync->status_snapshot().last_push, first_push);
    EXPECT_FALSE(application.sync->status_snapshot().pending);

    // `stop` is set before the edit, so the turn that the edit wakes sees it and the thread ends.
    stop = true;
    edit("p3", "renderer"); // wakes the loop so that it sees the stop
    turns.join();
}
