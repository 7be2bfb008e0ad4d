/*
 * Tests how the document loop reports save failures through its "doc:save" event. The fixture runs
 * a DocLoop over a store with NoSync and a clock that skips to deadlines, and collects each
 * doc:save payload parsed as JSON. A save is made to fail by creating a folder where the
 * document's file goes. The tests expect one string report per failure, matching save_error(), and
 * silence while it keeps failing. A null report follows once a save works. save() and backup()
 * called outside the loop also clear the error.
 */
#include "docstore/doc_loop.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using docstore::DocLoop;
using docstore::DocStore;
using docstore::DocUpdate;

namespace {

// Time jumps to the loop's deadline when no message waits; without one the
// loop is told that nothing more will come.
class JumpClock final : public docstore::LoopClock {
  public:
    time_point now() override { return t; }
    util::Received<DocUpdate> recv(util::BroadcastReceiver<DocUpdate>& rx,
                                   std::optional<time_point> deadline) override {
        // A waiting message is handed over at once; the clock only moves when the receiver is
        // empty.
        auto r = rx.try_recv();
        if (!std::holds_alternative<util::TimedOut>(r))
            return r;
        if (!deadline)
            return util::Closed{};
        // max keeps time from going backwards when a deadline lies before the current time.
        t = std::max(t, *deadline);
        return util::TimedOut{};
    }
    time_point t{};
};

class SaveFailureTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        store = DocStore::open(dir).value();
        loop = std::make_unique<DocLoop>(
            store, store->subscribe(), std::make_shared<docstore::NoSync>(),
            [this](std::string_view event, std::string text) {
                // Only save reports are kept; every other event the loop emits is ignored.
                if (event == "doc:save")
                    reports.push_back(nlohmann::json::parse(text));
            },
            std::make_shared<JumpClock>());
    }

    // Each call builds a separate document, constructed with 500 + counter, that sets person
    // p<counter>, and applies its whole state as a "renderer" update; three calls leave three
    // people.
    void change() {
        ydoc::Doc other(500 + counter);
        other.write("", [&](ydoc::WriteTxn& t) {
            t.set("people", "p" + std::to_string(counter), ydoc::Any(std::int64_t{counter}));
        });
        ++counter;
        ASSERT_TRUE(store->apply_update(other.encode_state_as_update(), "renderer"));
    }
    // Runs the loop until it has nothing left to do.
    void settle() {
        // turn() is repeated until it returns false.
        while (loop->turn()) {
        }
    }

    std::shared_ptr<DocStore> store;
    std::unique_ptr<DocLoop> loop;
    std::vector<nlohmann::json> reports;
    int counter = 0;
};

} // namespace

TEST_F(SaveFailureTest, AFailedSaveIsReportedUntilASaveSucceeds) {
    const fs::path file = dir / "congregation.ydoc";
    // A folder where the document goes: the save fails even for root.
    fs::create_directory(file);
    change();
    settle();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].is_string());
    EXPECT_FALSE(reports[0].get<std::string>().empty());
    EXPECT_EQ(store->save_error(), reports[0].get<std::string>());

    // Still failing: nothing new to say.
    change();
    settle();
    // The same failure again produces no second report.
    EXPECT_EQ(reports.size(), 1u);

    // Saving works again: the next change saves everything and says so.
    fs::remove(file);
    change();
    settle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].is_null());
    EXPECT_FALSE(store->save_error());
    auto reopened = DocStore::open(dir).value();
    // The changes made while saving failed are in the file, so all three people reopen.
    EXPECT_EQ(reopened->read_map("people").size(), 3u);
}

TEST_F(SaveFailureTest, AFailureAfterARecoveryElsewhereIsReportedAgain) {
    const fs::path file = dir / "congregation.ydoc";
    fs::create_directory(file);
    change();
    settle();
    ASSERT_EQ(reports.size(), 1u);

    // The interface's resend saves the document outside the loop.
    fs::remove(file);
    ASSERT_TRUE(store->save());

    fs::remove(file);
    fs::create_directory(file);
    change();
    settle();
    // The save outside the loop clears the error; the loop then reports null and, on the new
    // failure, the same message as the first time.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[1].is_null());
    ASSERT_TRUE(reports[2].is_string());
    EXPECT_EQ(reports[2], reports[0]);
}

TEST_F(SaveFailureTest, SavesThatWorkSayNothing) {
    change();
    settle();
    change();
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(fs::is_regular_file(dir / "congregation.ydoc"));
}

TEST_F(SaveFailureTest, ABackupAtExitRetriesTheFailedSave) {
    const fs::path file = dir / "congregation.ydoc";
    fs::create_directory(file);
    change();
    EXPECT_FALSE(store->save());
    EXPECT_TRUE(store->save_error());
    fs::remove(file);
    // backup(20) also saves the document, clearing the error, and the person written during the
    // failure survives a reopen.
    ASSERT_TRUE(store->backup(20));
    EXPECT_FALSE(store->save_error());
    EXPECT_EQ(DocStore::open(dir).value()->read_map("people").size(), 1u);
}
