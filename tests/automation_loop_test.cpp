/*
 * Tests automation_loop and auto_state_emitter, along with the config patch and issue-name
 * helpers, all driven by the fixture's ManualClock so that hours pass instantly. Each loop test
 * runs automation_loop on its own thread and records the virtual time of each check, measured from
 * december_ms. next_wait blocks until the clock reports one more wait begun, so the test only
 * advances time while the loop is asleep and sees a settled state. TearDown closes the wake signal
 * so the loop ends and the join can return; the emitter fixture closes the service's change feed
 * in the same way.
 */
#include "automation/loop.hpp"

#include "automation_fixture.hpp"

#include <fstream>
#include <latch>
#include <thread>

using namespace automation;
using namespace std::chrono;

namespace {

struct Loop : AutomationTest {
    WakeSignal wake;
    std::mutex mutex;
    // Guarded by mutex, since the loop thread appends while the test thread reads.
    std::vector<double> checks; // virtual ms since the start
    // Runs on the loop thread inside each check, after the check's time has been recorded.
    std::function<void()> during_check;
    std::thread thread;
    std::uint64_t waits = 0;

    void start() {
        thread = std::thread([this] {
            automation_loop(*service, wake, [this] {
                {
                    std::lock_guard lock(mutex);
                    checks.push_back(service->clock().wall_ms() - december_ms);
                }
                if (during_check)
                    during_check();
            });
        });
        // start returns only once the loop is in its first wait, so the first advance cannot run
        // ahead of it.
        next_wait();
    }
    // Waits until the loop has begun its next wait.
    void next_wait() { ASSERT_TRUE(clock->wait_for_waits_begun(++waits)); }
    void TearDown() override {
        wake.close();
        if (thread.joinable())
            thread.join();
        AutomationTest::TearDown();
    }
    std::vector<double> seen() {
        std::lock_guard lock(mutex);
        return checks;
    }
    std::optional<double> next_run() {
        auto n = service->next_run();
        // Converted to virtual ms since december_ms, to match the times in checks.
        return n ? std::optional<double>(*n - december_ms) : std::nullopt;
    }
    void set_enabled(bool on) {
        config->update([&](config::DeviceConfig& c) { c.automation.enabled = on; });
    }
};

constexpr double hour_ms = 3'600'000;

} // namespace

TEST_F(Loop, FirstCheckAfterEightSecondsThenEveryIntervalHours) {
    start();
    // The first check is due 8000 ms after start: 7999 ms do nothing, and the 8000th triggers it.
    EXPECT_EQ(next_run(), 8000);
    clock->advance(milliseconds(7999));
    EXPECT_TRUE(seen().empty());
    clock->advance(milliseconds(1));
    next_wait();
    EXPECT_EQ(seen(), std::vector<double>{8000});
    // With the default configuration, the next check comes 6 h after the first.
    EXPECT_EQ(next_run(), 8000 + 6 * hour_ms);
    clock->advance(hours(6));
    next_wait();
    EXPECT_EQ(seen(), (std::vector<double>{8000, 8000 + 6 * hour_ms}));
}

TEST_F(Loop, WakeUpsRestartTheWaitWithTwoSeconds) {
    start();
    for (int i = 0; i < 3; ++i) {
        clock->advance(seconds(1));
        wake.notify();
        next_wait();
        // Wake-ups at 1000, 2000 and 3000 ms each move the next run to that time plus 2000; only
        // the last one, at 5000, fires.
        EXPECT_EQ(next_run(), 1000.0 * (i + 1) + 2000);
    }
    clock->advance(milliseconds(1999));
    EXPECT_TRUE(seen().empty());
    clock->advance(milliseconds(1));
    next_wait();
    EXPECT_EQ(seen(), std::vector<double>{5000});
}

TEST_F(Loop, DisabledWaitsForTheWakeUpOnlyAndShowsNoNextRun) {
    set_enabled(false);
    // A next run stored beforehand is not shown while the loop is disabled.
    service->set_next_run(december_ms + 123);
    start();
    EXPECT_EQ(next_run(), std::nullopt);
    clock->advance(hours(1000));
    EXPECT_TRUE(seen().empty());
    set_enabled(true);
    wake.notify();
    next_wait();
    // The wake-up at 1000 h schedules the check 2 s later.
    EXPECT_EQ(next_run(), 1000 * hour_ms + 2000);
    clock->advance(seconds(2));
    next_wait();
    EXPECT_EQ(seen(), std::vector<double>{1000 * hour_ms + 2000});
}

TEST_F(Loop, AWakeUpDuringACheckIsKept) {
    // During the first check only, the virtual time jumps 30 s and a wake-up arrives while the
    // check is still running.
    during_check = [this] {
        if (seen().size() == 1) {
            clock->advance(seconds(30)); // the check takes 30 s
            wake.notify();
        }
    };
    start();
    clock->advance(seconds(8));
    next_wait(); // the interval wait, ended at once by the kept wake-up
    next_wait(); // the 2 s wait
    // 8000 + 30000 + 2000 = 40000, the time of the second check.
    EXPECT_EQ(next_run(), 8000 + 30000 + 2000);
    clock->advance(seconds(2));
    next_wait();
    EXPECT_EQ(seen(), (std::vector<double>{8000, 40000}));
}

TEST_F(Loop, IntervalZeroIsOneHourAndHugeSaturates) {
    config->update([](config::DeviceConfig& c) { c.automation.interval_hours = 0; });
    start();
    clock->advance(seconds(8));
    next_wait();
    EXPECT_EQ(next_run(), 8000 + hour_ms);
    // 0 becomes one hour, a normal value passes through unchanged, and the largest 32-bit count is
    // capped at max_interval.
    EXPECT_EQ(check_interval(0), hours(1));
    EXPECT_EQ(check_interval(6), hours(6));
    EXPECT_EQ(check_interval(4'294'967'295u), max_interval);
    config->update([](config::DeviceConfig& c) { c.automation.interval_hours = 4'294'967'295u; });
    // The wait under way was read before the change; the one after uses it.
    clock->advance(hours(1));
    next_wait();
    // Checks land at 8000 and 8000 + 1 h, with the next one due at 8000 + 2 h.
    EXPECT_EQ(next_run(), 8000 + 2 * hour_ms);
    clock->advance(hours(1));
    next_wait();
    // One check per interval, not a storm: the next is a century away.
    EXPECT_EQ(seen().size(), 3u);
    EXPECT_EQ(next_run(),
              8000 + 2 * hour_ms +
                  static_cast<double>(duration_cast<milliseconds>(max_interval).count()));
    // A year of virtual time brings no further check.
    clock->advance(hours(24 * 365));
    EXPECT_EQ(seen().size(), 3u);
}

struct Emitter : AutomationTest {
    std::mutex mutex;
    std::vector<nlohmann::ordered_json> events;
    std::thread thread;

    void start() {
        // The version is read on the test thread before the thread starts, so the log line
        // appended earlier is treated as already seen and gives no event.
        const auto seen = service->changes().version();
        thread = std::thread([this, seen] {
            auto_state_emitter(*service, seen, [this](const nlohmann::ordered_json& s) {
                std::lock_guard lock(mutex);
                events.push_back(s);
            });
        });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    void TearDown() override {
        service->changes().close();
        if (thread.joinable())
            thread.join();
        AutomationTest::TearDown();
    }
};

TEST_F(Emitter, ChangesWithinFiftyMillisecondsGiveOneEvent) {
    service->append_log("info", "before start");
    start();
    ASSERT_TRUE(clock->wait_for_waits_begun(1));
    clock->advance(seconds(5));
    EXPECT_EQ(count(), 0u); // nothing at start
    auto i = service->push_item({"mwb", "202701", "c", "EPUB", "checking"});
    // The first change makes the emitter start a 50 ms sleep, which is counted as wait 2.
    ASSERT_TRUE(clock->wait_for_waits_begun(2)); // the 50 ms sleep
    service->mark_waiting(i);
    // Changes made during that sleep are gathered together: nothing is sent at 49 ms, and at 50 ms
    // a single event carries both the waiting item and nextRun.
    clock->advance(milliseconds(49));
    service->set_next_run(1.0);
    EXPECT_EQ(count(), 0u);
    clock->advance(milliseconds(1));
    ASSERT_TRUE(clock->wait_for_waits_begun(3));
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(events[0]["items"][0]["status"], "waiting");
    EXPECT_EQ(events[0]["nextRun"], 1.0);
    clock->advance(seconds(1));
    EXPECT_EQ(count(), 1u);
    service->set_last_run(2.0);
    // set_last_run starts a new 50 ms sleep, which ends in the second event.
    ASSERT_TRUE(clock->wait_for_waits_begun(4));
    clock->advance(milliseconds(50));
    ASSERT_TRUE(clock->wait_for_waits_begun(5));
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(events[1]["lastRun"], 2.0);
}

// Each case gives either the expected error prefix or a change applied to a copy of base. Unknown
// keys and non-object patches leave base unchanged; wrong types, null, negative and fractional
// numbers fail; 4294967295 and 0 are accepted as they are.
TEST(MergePatch, Table) {
    config::AutomationConfig base;
    base.library_dir = "/lib";
    struct Case {
        std::string patch;
        std::optional<std::string> error_start;
        std::function<void(config::AutomationConfig&)> expect;
    } cases[] = {
        {R"({"enabled":false})", std::nullopt, [](auto& c) { c.enabled = false; }},
        {R"({"formats":["PDF"]})", std::nullopt, [](auto& c) { c.formats = {"PDF"}; }},
        {R"({"unknown":1})", std::nullopt, [](auto&) {}},
        {R"([1,2])", std::nullopt, [](auto&) {}},
        {R"("x")", std::nullopt, [](auto&) {}},
        {R"({"monthsAhead":4294967295,"intervalHours":0})", std::nullopt,
         [](auto& c) {
             c.months_ahead = 4294967295u;
             c.interval_hours = 0;
         }},
        {R"({"monthsAhead":"2"})", "invalid type", nullptr},
        {R"({"monthsAhead":-1})", "invalid", nullptr},
        {R"({"monthsAhead":1.5})", "invalid", nullptr},
        {R"({"enabled":null})", "invalid type", nullptr},
    };
    for (const auto& c : cases) {
        auto r = merge_automation_patch(base, nlohmann::json::parse(c.patch));
        if (c.error_start) {
            ASSERT_FALSE(r.has_value()) << c.patch;
            EXPECT_TRUE(r.error().starts_with(*c.error_start)) << c.patch << ": " << r.error();
        } else {
            ASSERT_TRUE(r.has_value()) << c.patch << ": " << r.error();
            auto expected = base;
            c.expect(expected);
            EXPECT_EQ(*r, expected) << c.patch;
        }
    }
}

// The pub must come first in the name, in any case, and is returned in lower case. It is followed
// by a letters-only middle part between underscores and then six digits; anything after those six
// digits is ignored, so "W_F_2026101" gives issue 202610.
TEST(IssueName, Table) {
    struct Case {
        const char* name;
        const char* pub;
        const char* issue;
    } cases[] = {
        {"mwb_F_202701.epub", "mwb", "202701"},   {"MWB_Xyz_202701-extra.epub", "mwb", "202701"},
        {"w_S_202610.EPUB", "w", "202610"},       {"W_F_2026101", "w", "202610"},
        {"mwb_F_2027.epub", nullptr, nullptr},    {"mwb__202701.epub", nullptr, nullptr},
        {"mwb_F1_202701.epub", nullptr, nullptr}, {"x_mwb_F_202701.epub", nullptr, nullptr},
        {"mwbF_202701.epub", nullptr, nullptr},   {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto r = match_issue_name(c.name);
        if (!c.pub) {
            EXPECT_FALSE(r.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->pub, c.pub);
        EXPECT_EQ(r->issue, c.issue);
    }
}

TEST_F(AutomationTest, ManualImportLogsWeeksAndNeverTouchesItems) {
    std::vector<std::string> calls;
    std::size_t weeks = 4;
    // Records pub, issue, the file's bytes and the file name for each call, and fails on empty
    // bytes.
    service->set_importer([&](std::string_view pub, std::string_view issue,
                              std::span<const std::uint8_t> bytes,
                              std::string_view file) -> std::expected<std::size_t, util::Error> {
        calls.push_back(std::string(pub) + std::string(issue) +
                        std::string(bytes.begin(), bytes.end()) + " " + std::string(file));
        if (bytes.empty())
            return std::unexpected(util::Error("EPUB illisible"));
        return weeks;
    });
    // w_F_202611.epub is never created, which leads to the read error below.
    std::ofstream(dir / "MWB_F_202701_x.epub") << "A";
    std::ofstream(dir / "w_F_202610.epub") << "B";
    std::ofstream(dir / "mwb_F_2027.epub") << "C";
    std::ofstream(dir / "w_F_202612.epub");
    // The importer receives the pub in lower case ("mwb"), while the file name keeps its original
    // case.
    EXPECT_EQ(import_file(*service, dir / "MWB_F_202701_x.epub"), 4u);
    weeks = 0;
    EXPECT_EQ(import_file(*service, dir / "w_F_202610.epub"), 0u);
    // A badly formed name is refused before the importer runs; calls ends up with only three
    // entries.
    EXPECT_EQ(import_file(*service, dir / "mwb_F_2027.epub"),
              std::unexpected(std::string(expected_name_text)));
    EXPECT_EQ(import_file(*service, dir / "w_F_202612.epub"),
              std::unexpected(std::string("EPUB illisible")));
    EXPECT_EQ(import_file(*service, dir / "w_F_202611.epub"),
              std::unexpected("Impossible de lire « w_F_202611.epub » (dossier " + dir.string() +
                              ") : Fichier ou dossier introuvable (Aucun fichier ou dossier de ce "
                              "nom). " +
                              std::string(chosen_epub_advice)));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"mwb202701A MWB_F_202701_x.epub",
                                        "w202610B w_F_202610.epub", "w202612 w_F_202612.epub"}));
    auto log = service->log();
    // Only the two successful imports are logged, newest first; 0 takes the singular "semaine" and
    // 4 the plural.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Import manuel de w_F_202610.epub : 0 semaine");
    EXPECT_EQ(log[1].text, "Import manuel de MWB_F_202701_x.epub : 4 semaines");
    EXPECT_TRUE(service->items().empty());
}
