#include "app/bounded_save.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app::BoundedSave;

// A disk that holds every write while it is frozen. A write takes to disk
// the changes made before it started; `refusal` stands for a disk that
// refuses, and a refused write leaves a failure to try again.
struct Disk {
    std::mutex mutex;
    std::condition_variable cv;
    bool frozen = false;
    int changes = 1;
    int saved = 0;
    bool failed = false;
    std::string refusal;
    int writes = 0;   // writes started
    int in_write = 0; // writes under way now
    int most_at_once = 0;

    std::expected<void, std::string> write() {
        std::unique_lock lock(mutex);
        const int taken = changes;
        ++writes;
        most_at_once = std::max(most_at_once, ++in_write);
        cv.notify_all();
        cv.wait(lock, [this] { return !frozen; });
        --in_write;
        failed = !refusal.empty();
        if (failed)
            return std::unexpected(refusal);
        saved = std::max(saved, taken);
        return {};
    }
    bool needed() {
        std::lock_guard lock(mutex);
        return saved != changes || failed;
    }
    void set_frozen(bool f) {
        std::lock_guard lock(mutex);
        frozen = f;
        cv.notify_all();
    }
    void change() {
        std::lock_guard lock(mutex);
        ++changes;
    }
    // Waits until `n` writes have started (a hang bound).
    bool started(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return writes >= n; });
    }
    int count() {
        std::lock_guard lock(mutex);
        return writes;
    }
};

BoundedSave saver(const std::shared_ptr<Disk>& disk) {
    return BoundedSave([disk] { return disk->write(); }, [disk] { return disk->needed(); });
}

TEST(BoundedSave, AFrozenDiskAnswersPendingWithinTheBoundAndASecondCallStartsNoOtherWrite) {
    auto disk = std::make_shared<Disk>();
    disk->set_frozen(true);
    auto save = saver(disk);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(save.save_within(200ms).kind, BoundedSave::Result::Pending);
    // The bound is a hang bound: far above 200 ms, far below a frozen disk.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    ASSERT_TRUE(disk->started(1));

    // Several callers at once while the write hangs: each answers within its
    // bound, and none starts a write of its own.
    std::vector<std::future<BoundedSave::Result>> callers;
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return save.save_within(200ms); }));
    for (auto& c : callers)
        EXPECT_EQ(c.get().kind, BoundedSave::Result::Pending);
    EXPECT_EQ(disk->count(), 1);

    // The disk answers again: the write under way lands and holds it all.
    disk->set_frozen(false);
    EXPECT_EQ(save.save_within(10s).kind, BoundedSave::Result::Saved);
    EXPECT_EQ(disk->count(), 1);
    EXPECT_EQ(disk->most_at_once, 1);
}

TEST(BoundedSave, AChangeMadeWhileAWriteHangsIsWrittenByANextWriteOnceItEnds) {
    auto disk = std::make_shared<Disk>();
    disk->set_frozen(true);
    auto save = saver(disk);
    EXPECT_EQ(save.save_within(100ms).kind, BoundedSave::Result::Pending);
    ASSERT_TRUE(disk->started(1));

    // The hanging write began before this change: a caller that needs it
    // waits for that write, then for one of its own.
    disk->change();
    auto caller = std::async(std::launch::async, [&] { return save.save_within(10s); });
    disk->set_frozen(false);
    EXPECT_EQ(caller.get().kind, BoundedSave::Result::Saved);
    EXPECT_FALSE(disk->needed());
    EXPECT_EQ(disk->count(), 2);
    EXPECT_EQ(disk->most_at_once, 1);
}

TEST(BoundedSave, NothingToWriteWritesNothingAndAFailureIsTold) {
    auto disk = std::make_shared<Disk>();
    disk->saved = disk->changes;
    auto save = saver(disk);
    EXPECT_EQ(save.save_within(10s).kind, BoundedSave::Result::Saved);
    EXPECT_EQ(disk->count(), 0);

    disk->change();
    disk->refusal = "Disque plein";
    auto failed = save.save_within(10s);
    EXPECT_EQ(failed.kind, BoundedSave::Result::Failed);
    EXPECT_EQ(failed.failure, "Disque plein");
    // A failure stays to be tried again, and a success clears it.
    disk->refusal.clear();
    EXPECT_EQ(save.save_within(10s).kind, BoundedSave::Result::Saved);
    EXPECT_EQ(disk->count(), 2);
    EXPECT_FALSE(disk->needed());
}

} // namespace
