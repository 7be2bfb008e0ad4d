#include "docstore/doc_loop.hpp"

#include "docstore_temp_dir.hpp"
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using docstore::DocLoop;
using docstore::DocStore;
using docstore::DocUpdate;
using ms = std::chrono::milliseconds;

namespace {

const docstore::Spawn inline_spawn = [](std::function<void()> work) { work(); };

// The bytes of a "doc:update" payload, read as the page reads it.
std::vector<std::uint8_t> update_bytes(const std::string& text) {
    auto decoded = util::base64_decode(nlohmann::json::parse(text).get<std::string>());
    EXPECT_TRUE(decoded.has_value()) << text;
    return decoded.value_or(std::vector<std::uint8_t>{});
}

// Simulated time: waiting jumps straight to the next scripted action or to the
// loop's deadline, whichever comes first. When the script is over and the
// loop has no deadline, nothing more can ever arrive, so it reports Closed.
class SimClock final : public docstore::LoopClock {
  public:
    time_point now() override { return t; }
    util::Received<DocUpdate> recv(util::BroadcastReceiver<DocUpdate>& rx,
                                   std::optional<time_point> deadline) override {
        for (;;) {
            auto r = rx.try_recv();
            if (!std::holds_alternative<util::TimedOut>(r)) {
                return r;
            }
            auto next = script.begin();
            if (deadline && (next == script.end() || *deadline <= next->first)) {
                t = std::max(t, *deadline);
                return util::TimedOut{};
            }
            if (next == script.end()) {
                return util::Closed{};
            }
            t = std::max(t, next->first);
            auto action = std::move(next->second);
            script.erase(next);
            action();
        }
    }
    void at(ms when, std::function<void()> action) {
        script.emplace(time_point(when), std::move(action));
    }
    ms elapsed() const { return std::chrono::duration_cast<ms>(t.time_since_epoch()); }

    time_point t{};
    std::multimap<time_point, std::function<void()>> script;
};

class FakeSync final : public docstore::SyncControl {
  public:
    explicit FakeSync(SimClock& clock) : clock_(clock) {}
    bool is_configured() override { return configured; }
    void mark_pending() override { pending_marks.push_back(clock_.elapsed()); }
    void full_sync() override {
        runs.push_back(clock_.elapsed());
        if (during) {
            during();
        }
    }

    bool configured = false;
    std::vector<ms> pending_marks;
    std::vector<ms> runs;
    std::function<void()> during;

  private:
    SimClock& clock_;
};

class DocLoopTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        emits.clear();
        emit_times.clear();
        saves.clear();
        store = DocStore::open(dir).value();
        clock = std::make_shared<SimClock>();
        sync = std::make_shared<FakeSync>(*clock);
        loop = std::make_unique<DocLoop>(
            store, store->subscribe(), sync,
            [this](std::string_view event, std::string text) {
                if (event == "doc:save") {
                    save_reports.emplace_back(clock->elapsed(), nlohmann::json::parse(text));
                    return;
                }
                EXPECT_EQ(event, "doc:update");
                emits.push_back(update_bytes(text));
                emit_times.push_back(clock->elapsed());
            },
            clock, inline_spawn);
    }

    // A change committed with `origin`; returns its update bytes.
    void change_at(ms when, std::string origin) {
        clock->at(when, [this, origin] { commit(origin); });
    }
    std::vector<std::uint8_t> commit(const std::string& origin) {
        ydoc::Doc other(1000 + counter);
        other.write("", [&](ydoc::WriteTxn& t) {
            t.set("people", "p" + std::to_string(counter), ydoc::Any(std::int64_t{counter}));
        });
        ++counter;
        auto bytes = other.encode_state_as_update();
        EXPECT_TRUE(store->apply_update(bytes, origin));
        return bytes;
    }

    // Runs the loop until nothing more can happen, noting when the document
    // file is written (it is taken away after each save to see the next).
    void run() {
        fs::path file = dir / "congregation.ydoc";
        while (loop->turn()) {
            if (fs::is_regular_file(file)) {
                saves.push_back(clock->elapsed());
                fs::remove(file);
            }
        }
    }

    std::shared_ptr<DocStore> store;
    std::shared_ptr<SimClock> clock;
    std::shared_ptr<FakeSync> sync;
    std::unique_ptr<DocLoop> loop;
    std::vector<std::vector<std::uint8_t>> emits;
    std::vector<ms> emit_times;
    std::vector<ms> saves;
    std::vector<std::pair<ms, nlohmann::json>> save_reports;
    int counter = 0;
};

} // namespace

TEST_F(DocLoopTest, WhatEachOriginCauses) {
    const struct {
        const char* origin;
        bool forwarded;
        bool synced; // when a space is configured
    } cases[] = {
        {"renderer", false, true},  {"sync", true, false},    {"automation", true, true},
        {"main", true, true},       {"package", true, true},  {"restore", true, true},
        {"", true, true},           {"Renderer", true, true}, {"sync ", true, true},
        {"renderer\n", true, true}, {"syn", true, true},      {"merge", true, true},
    };
    for (bool configured : {false, true}) {
        for (const auto& c : cases) {
            SetUp();
            sync->configured = configured;
            std::vector<std::uint8_t> update;
            clock->at(0ms, [&] { update = commit(c.origin); });
            run();
            std::string what = std::string(c.origin) + (configured ? " (space)" : " (no space)");
            if (c.forwarded) {
                ASSERT_EQ(emits.size(), 1u) << what;
                EXPECT_EQ(emits[0], update) << what;
            } else {
                EXPECT_TRUE(emits.empty()) << what;
            }
            EXPECT_EQ(saves, std::vector<ms>{600ms}) << what;
            bool synced = configured && c.synced;
            EXPECT_EQ(sync->pending_marks, synced ? std::vector<ms>{0ms} : std::vector<ms>{})
                << what;
            EXPECT_EQ(sync->runs, synced ? std::vector<ms>{3000ms} : std::vector<ms>{}) << what;
            TearDown();
        }
    }
    SetUp();
}

TEST_F(DocLoopTest, ABurstOfEditsGivesOneSaveAndOneSync) {
    sync->configured = true;
    for (int i = 0; i <= 12; ++i) {
        change_at(ms(100 * i), "renderer");
    }
    run();
    EXPECT_EQ(saves, std::vector<ms>{1800ms});
    EXPECT_EQ(sync->runs, std::vector<ms>{4200ms});
    EXPECT_EQ(sync->pending_marks.size(), 13u);
    EXPECT_TRUE(emits.empty());
}

TEST_F(DocLoopTest, AStreamOfEditsIsSavedAtMostTwoSecondsAfterItsFirstUnsavedEdit) {
    // One edit every 300 ms for 10 s: each waits less than the quiet delay
    // for the next, so only the cap brings the saves.
    for (int i = 0; i <= 33; ++i) {
        change_at(ms(300 * i), i % 2 ? "renderer" : "main");
    }
    run();
    EXPECT_EQ(saves, (std::vector<ms>{2000ms, 4100ms, 6200ms, 8300ms, 10400ms}));
}

TEST_F(DocLoopTest, AStreamOfEditsIsPushedAtMostTenSecondsAfterItsFirstUnsentEdit) {
    // One edit every 2.4 s: each comes before the quiet delay ends, so only
    // the cap pushes while the stream lasts.
    sync->configured = true;
    for (int i = 0; i <= 12; ++i) {
        change_at(ms(2400 * i), i % 2 ? "renderer" : "merge");
    }
    run();
    EXPECT_EQ(sync->runs, (std::vector<ms>{10000ms, 22000ms, 31800ms}));
}

TEST_F(DocLoopTest, PullsAreForwardedAndSavedWithoutAnotherSync) {
    sync->configured = true;
    change_at(0ms, "renderer");
    sync->during = [this] {
        clock->t += 1s; // the run takes a second
        commit("sync");
    };
    run();
    EXPECT_EQ(sync->runs, std::vector<ms>{3000ms});
    ASSERT_EQ(emits.size(), 1u);
    EXPECT_EQ(emit_times, std::vector<ms>{4000ms});
    EXPECT_EQ(saves, (std::vector<ms>{600ms, 4600ms}));
    EXPECT_EQ(sync->pending_marks, std::vector<ms>{0ms});
}

TEST_F(DocLoopTest, SaveComesBeforeSyncAtTheSameWakeUp) {
    sync->configured = true;
    change_at(0ms, "renderer"); // sync due at 3000
    change_at(2400ms, "sync");  // save due at 3000
    bool file_written_first = false;
    sync->during = [&] { file_written_first = fs::is_regular_file(dir / "congregation.ydoc"); };
    run();
    EXPECT_EQ(sync->runs, std::vector<ms>{3000ms});
    EXPECT_TRUE(file_written_first);
    EXPECT_EQ(saves, (std::vector<ms>{600ms, 3000ms}));
}

TEST_F(DocLoopTest, ASyncDeadlineOutlivesLeavingTheSpace) {
    sync->configured = true;
    change_at(0ms, "main");
    clock->at(1000ms, [this] { sync->configured = false; });
    change_at(2000ms, "main");
    run();
    EXPECT_EQ(sync->pending_marks, std::vector<ms>{0ms});
    EXPECT_EQ(sync->runs, std::vector<ms>{3000ms});
    EXPECT_EQ(saves, (std::vector<ms>{600ms, 2600ms}));
}

TEST_F(DocLoopTest, LagSendsTheWholeDocumentThenTheHeldUpdates) {
    sync->configured = true;
    change_at(0ms, "renderer");
    std::vector<std::vector<std::uint8_t>> committed;
    std::vector<std::uint8_t> whole;
    int runs = 0;
    sync->during = [&] {
        if (runs++ > 0) {
            return;
        }
        clock->t += 1s;
        for (int i = 0; i < 300; ++i) {
            committed.push_back(commit("main"));
        }
        whole = store->encode_state();
    };
    run();
    ASSERT_EQ(emits.size(), 1u + 256u);
    EXPECT_EQ(emits[0], whole);
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(emits[1 + i], committed[44 + i]) << i;
    }
    // Each held update pushed the deadlines back from the end of the run.
    EXPECT_EQ(sync->runs, (std::vector<ms>{3000ms, 7000ms}));
    EXPECT_EQ(saves, (std::vector<ms>{600ms, 4600ms}));
    // The first edit, the lost updates taken as one, and each held one.
    EXPECT_EQ(sync->pending_marks.size(), 1u + 1u + 256u);
}

// The updates lost to a lag may hold a local edit that no later update
// stands for (only copies from the shared folder come after it): it must
// still be pushed, and saved.
TEST_F(DocLoopTest, ALocalEditLostToALagIsStillMarkedForSharing) {
    sync->configured = true;
    clock->at(0ms, [&] {
        commit("renderer");
        for (int i = 0; i < 299; ++i) {
            commit("sync");
        }
    });
    run();
    ASSERT_EQ(emits.size(), 1u + 256u);
    EXPECT_EQ(emits[0], store->encode_state());
    EXPECT_EQ(sync->pending_marks, std::vector<ms>{0ms});
    EXPECT_EQ(sync->runs, std::vector<ms>{3000ms});
    EXPECT_EQ(saves, std::vector<ms>{600ms});
}

TEST_F(DocLoopTest, AFailedSaveIsDroppedAndTheNextChangeSavesAgain) {
    fs::create_directories(dir / "congregation.ydoc" / "blocked");
    change_at(0ms, "renderer");
    clock->at(700ms, [this] { fs::remove_all(dir / "congregation.ydoc"); });
    change_at(800ms, "renderer");
    run();
    EXPECT_EQ(saves, std::vector<ms>{1400ms});
    // The interface hears of the failure at once and of the save that mends it.
    ASSERT_EQ(save_reports.size(), 2u);
    EXPECT_EQ(save_reports[0].first, 600ms);
    EXPECT_TRUE(save_reports[0].second.is_string());
    EXPECT_EQ(save_reports[1], std::make_pair(1400ms, nlohmann::json(nullptr)));
}

TEST_F(DocLoopTest, AFailingEmitChangesNothingElse) {
    auto throwing = std::make_unique<DocLoop>(
        store, store->subscribe(), sync,
        [](std::string_view, std::string) { throw std::runtime_error("no view"); }, clock,
        inline_spawn);
    loop = std::move(throwing);
    change_at(0ms, "sync");
    run();
    EXPECT_EQ(saves, std::vector<ms>{600ms});
}

TEST_F(DocLoopTest, EndsWhenTheBroadcastCloses) {
    auto tx = std::make_unique<util::BroadcastSender<DocUpdate>>(docstore::update_capacity);
    DocLoop own(
        store, tx->subscribe(), sync,
        [this](std::string_view, std::string text) { emits.push_back(update_bytes(text)); }, clock,
        inline_spawn);
    tx->send(DocUpdate{{1, 2}, "sync"});
    tx.reset();
    EXPECT_TRUE(own.turn()); // the message still held
    EXPECT_EQ(emits, (std::vector<std::vector<std::uint8_t>>{{1, 2}}));
    EXPECT_EQ(own.save_at(), clock->t + 600ms);
    EXPECT_FALSE(own.turn());
}

TEST(UpdatePayload, IsTheBytesAsOneBase64JsonString) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, R"("")"},
        {{0}, R"("AA==")"},
        {{0xfb, 0xff}, R"("+/8=")"},
        {{1, 2, 3}, R"("AQID")"},
        {{0, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b}, R"("ABCDEFGHIJKL")"},
        {{0xff, 0xff, 0xff, 0xff}, R"("/////w==")"},
    };
    for (const auto& c : cases) {
        std::string text = docstore::update_payload(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(update_bytes(text), c.bytes) << c.text;
    }
}

TEST(UpdatePayload, EveryByteValueSurvivesTheTrip) {
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b ^ (round * 0x5a)));
    for (std::size_t n : {bytes.size(), bytes.size() - 1, bytes.size() - 2})
        EXPECT_EQ(update_bytes(docstore::update_payload({bytes.data(), n})),
                  std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n));
}

// The interface is slow to take updates: the forwarding thread does not run
// until the test lets it. Updates beyond the bound give way to the whole
// document, taken when the forward runs, and the later ones follow it.
TEST_F(DocLoopTest, UpdatesFarBehindGiveWayToTheWholeDocument) {
    std::vector<std::function<void()>> held;
    loop = std::make_unique<DocLoop>(
        store, store->subscribe(), sync,
        [this](std::string_view, std::string text) { emits.push_back(update_bytes(text)); }, clock,
        [&held](std::function<void()> work) { held.push_back(std::move(work)); });
    std::vector<std::vector<std::uint8_t>> committed;
    // In two bursts, each fewer than the broadcast holds.
    const std::size_t n = DocLoop::forward_bound_count + 10;
    const std::size_t first = 200;
    clock->at(0ms, [&] {
        for (std::size_t i = 0; i < first; ++i)
            committed.push_back(commit("sync"));
    });
    clock->at(10ms, [&] {
        for (std::size_t i = first; i < n; ++i)
            committed.push_back(commit("sync"));
    });
    run();
    EXPECT_EQ(saves, std::vector<ms>{610ms});
    ASSERT_EQ(held.size(), 1u); // one forwarding thread for them all
    EXPECT_TRUE(emits.empty());
    held[0]();
    // The bound's worth waiting were dropped when one more came: the whole
    // document goes instead, then the 9 that came after it.
    ASSERT_EQ(emits.size(), 1u + 9u);
    EXPECT_EQ(emits[0], store->encode_state());
    for (std::size_t i = 1; i < emits.size(); ++i)
        EXPECT_EQ(emits[i], committed[n - 10 + i]) << i;
    // Nothing waits any more: the next update starts a forward again.
    clock->at(1000ms, [&] { committed.push_back(commit("sync")); });
    run();
    ASSERT_EQ(held.size(), 2u);
    held[1]();
    EXPECT_EQ(emits.back(), committed.back());
}

// Real time and threads: a forward that does not end (a page that does not
// take the update) leaves the saves on time.
TEST_F(DocLoopTest, ASaveIsNotHeldBackByAForwardInProgress) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool forward_started = false;
    bool spawned = false;
    bool forward_ended = false;
    auto tx = std::make_unique<util::BroadcastSender<DocUpdate>>(docstore::update_capacity);
    auto real = std::make_unique<DocLoop>(
        store, tx->subscribe(), sync,
        [&](std::string_view event, std::string) {
            if (event != "doc:update")
                return;
            std::unique_lock lock(m);
            forward_started = true;
            cv.notify_all();
            cv.wait_for(lock, 30s, [&] { return release; });
        },
        std::make_shared<docstore::SteadyLoopClock>(),
        [&](std::function<void()> work) {
            {
                std::lock_guard lock(m);
                spawned = true;
            }
            std::thread([&m, &cv, &forward_ended, work = std::move(work)] {
                work();
                std::lock_guard lock(m);
                forward_ended = true;
                cv.notify_all();
            }).detach();
        });
    std::thread turns([&] { real->run(); });
    auto finish = [&] {
        {
            std::lock_guard lock(m);
            release = true;
            cv.notify_all();
        }
        tx.reset(); // the loop ends once the broadcast closes
        turns.join();
        std::unique_lock lock(m);
        cv.wait_for(lock, 30s, [&] { return forward_ended || !spawned; });
    };

    // An update from the shared folder, 12 MB, whose forward hangs.
    std::vector<std::uint8_t> large(12u << 20, 0x2a);
    tx->send(DocUpdate{std::move(large), "sync"});
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return forward_started; }));
    }
    // A local edit meanwhile is saved on time.
    auto edit = commit("renderer");
    auto made = std::chrono::steady_clock::now();
    tx->send(DocUpdate{edit, "renderer"});
    fs::path file = dir / "congregation.ydoc";
    while (!fs::is_regular_file(file) && std::chrono::steady_clock::now() - made < 10s)
        std::this_thread::sleep_for(5ms);
    bool saved = fs::is_regular_file(file);
    bool still_forwarding;
    {
        std::lock_guard lock(m);
        still_forwarding = !forward_ended;
    }
    finish();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(still_forwarding);
}
