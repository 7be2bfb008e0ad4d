/*
 * Tests that DirWatcher calls its callback for changes to a folder's direct entries, and that it
 * stops once dropped. The tests count the calls through an atomic. A folder that does not exist
 * cannot be watched.
 */
#include "platform/dir_watcher.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

class DirWatcherTest : public TempDirTest {
  protected:
    // Polls every 10 ms, up to 200 times (about two seconds), and reports whether the count
    // reached the target.
    bool wait_for(std::atomic<int>& n, int at_least) {
        for (int i = 0; i < 200 && n < at_least; ++i)
            std::this_thread::sleep_for(10ms);
        return n >= at_least;
    }
};

} // namespace

TEST_F(DirWatcherTest, SeesDirectEntriesOnlyAndStopsWhenDropped) {
    std::atomic<int> n = 0;
    std::filesystem::create_directories(dir / "devices" / "sub");
    auto w = platform::DirWatcher::watch(dir / "devices", [&] { ++n; });
    ASSERT_TRUE(w) << w.error();
    put(dir / "devices" / "a.qvk.tmp", "x");
    EXPECT_TRUE(wait_for(n, 1));
    // The write's later events (modify, close) may still be on their way.
    std::this_thread::sleep_for(50ms);
    // Read after the pause, so the rename is counted apart from the write.
    int after_write = n;
    std::filesystem::rename(dir / "devices" / "a.qvk.tmp", dir / "devices" / "a.qvk");
    EXPECT_TRUE(wait_for(n, after_write + 1));
    std::this_thread::sleep_for(50ms);
    int before_sub = n;
    // A file written inside a subfolder must add no call within 100 ms.
    put(dir / "devices" / "sub" / "deep.qvk", "x");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(n, before_sub);
    // Resetting the held watcher ends the watch, so the later write adds nothing.
    w->reset();
    int before_drop = n;
    put(dir / "devices" / "b.qvk", "x");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(n, before_drop);
}

TEST_F(DirWatcherTest, AMissingFolderCannotBeWatched) {
    auto w = platform::DirWatcher::watch(dir / "absent", [] {});
    EXPECT_FALSE(w);
}
