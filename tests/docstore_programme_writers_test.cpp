/*
 * Tests the store's midweek and weekend writers, which put imported programmes into the "programs"
 * map under a week's start date. Each case starts from a fresh store and may first seed the week's
 * entry with write_entries. It then subscribes and calls the writer. It checks the count returned,
 * the number of broadcast updates and the stored entry. The cases pin down when an imported value
 * replaces what is stored and which other members of the entry survive. A last test races an
 * editing thread against repeated midweek writes.
 */
#include "docstore/doc_store.hpp"
#include "docstore/json_any.hpp"

#include "docstore_temp_dir.hpp"
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <thread>

using docstore::DocStore;
using docstore::DocUpdate;
using nlohmann::json;

namespace {

// Only the part's minutes and the source vary, so programme(9) and programme(10) compare unequal;
// the cases rely on this to tell a changed import from the same one.
json programme(int minutes, const char* source = "mwb_202603") {
    return json{{"label", "9-15 MARS"},
                {"bibleReading", "ISAÏE 1-2"},
                {"songs", {1, 2, 3}},
                {"parts",
                 {{{"n", 1},
                   {"section", "treasures"},
                   {"kind", "talk"},
                   {"title", "T"},
                   {"minutes", minutes}}}},
                {"source", source}};
}

// Drains the receiver without waiting, counting each DocUpdate and stopping at the first result
// that is not one; when origin is given it ends holding the last update's origin.
std::size_t updates_in(util::BroadcastReceiver<DocUpdate>& rx, std::string* origin = nullptr) {
    std::size_t n = 0;
    for (;;) {
        auto r = rx.try_recv();
        auto* u = std::get_if<DocUpdate>(&r);
        if (!u) {
            return n;
        }
        if (origin) {
            *origin = u->origin;
        }
        ++n;
    }
}

class WritersTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        store = DocStore::open(dir).value();
    }
    // Wipes and reopens the folder so each table case starts with no entry.
    void fresh_store() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = DocStore::open(dir).value();
    }
    void store_week(const json& value) {
        store->write_entries("programs", {{week, value}}, "main");
    }
    // Yields null when the week has no entry, which is what the unwritten "no entry" comparison
    // expects.
    json stored() { return store->get("programs", week).value_or(json()); }

    const std::string week = "2026-03-09";
    std::shared_ptr<DocStore> store;
};

} // namespace

TEST_F(WritersTest, MidweekKeepOrReplace) {
    // The kept members must appear next to weekOf, midweek and updatedAt, and the size check
    // allows nothing else; "corrected by the publisher" therefore expects exactly 3 + 2 = 5
    // members.
    const struct {
        const char* what;
        std::optional<json> before;
        bool written;
        json kept; // members of the entry that must survive (object), or null
    } cases[] = {
        {"no entry yet", std::nullopt, true, json::object()},
        {"only an event", json{{"weekOf", "2026-03-09"}, {"event", "co"}}, true,
         json{{"event", "co"}}},
        {"same import again", json{{"weekOf", "2026-03-09"}, {"midweek", programme(10)}}, false,
         json()},
        {"typed by hand", json{{"midweek", {{"label", "x"}}}}, false, json()},
        {"typed by hand, blank", json{{"midweek", json::object()}}, false, json()},
        {"midweek null", json{{"midweek", nullptr}}, false, json()},
        {"midweek not an object", json{{"midweek", "x"}}, false, json()},
        {"corrected by the publisher",
         json{{"midweek", programme(9)}, {"event", nullptr}, {"weekend", {{"talkTitle", "T"}}}},
         true, json{{"event", nullptr}, {"weekend", {{"talkTitle", "T"}}}}},
        {"source of any value", json{{"midweek", {{"source", nullptr}}}}, true, json::object()},
        {"stored value not an object", json("junk"), true, json::object()},
    };
    for (const auto& c : cases) {
        fresh_store();
        if (c.before) {
            store_week(*c.before);
        }
        // Subscribing after the seed keeps the seed's own update out of the count.
        auto rx = store->subscribe();
        // Taken before the write so updatedAt can be bounded from below, and by now_ms() from
        // above.
        double t0 = util::now_ms();
        std::size_t n = store->write_midweek({{week, programme(10)}});
        std::string origin;
        EXPECT_EQ(n, c.written ? 1u : 0u) << c.what;
        EXPECT_EQ(updates_in(rx, &origin), c.written ? 1u : 0u) << c.what;
        json after = stored();
        if (!c.written) {
            // A refused import must leave the entry exactly as seeded, including a null or
            // non-object midweek.
            EXPECT_EQ(after, c.before.value_or(json())) << c.what;
            continue;
        }
        EXPECT_EQ(origin, "automation") << c.what;
        EXPECT_EQ(after["weekOf"], week) << c.what;
        EXPECT_TRUE(docstore::json_equal(after["midweek"], programme(10))) << c.what;
        ASSERT_TRUE(after["updatedAt"].is_number_integer()) << c.what;
        EXPECT_GE(after["updatedAt"].get<double>(), t0) << c.what;
        EXPECT_LE(after["updatedAt"].get<double>(), util::now_ms()) << c.what;
        for (const auto& [k, v] : c.kept.items()) {
            EXPECT_EQ(after[k], v) << c.what << ": " << k;
        }
        EXPECT_EQ(after.size(), 3 + c.kept.size()) << c.what;
    }
}

// An empty call writes nothing and sends no update. Three weeks in one call count as 3 writes but
// arrive as one update, and for the repeated week the last value (programme(7)) is what stays.
// Re-sending weeks 0 and 1 writes only week 0, because its stored programme(7) differs from
// programme(10). Sending them again writes nothing.
TEST_F(WritersTest, MidweekCallsAreOneUpdateAndTestTheStartingPicture) {
    auto rx = store->subscribe();
    EXPECT_EQ(store->write_midweek({}), 0u);
    EXPECT_EQ(updates_in(rx), 0u);

    std::vector<docstore::ImportedMidweek> weeks = {
        {"2026-03-09", programme(10)}, {"2026-03-16", programme(5)}, {"2026-03-09", programme(7)}};
    EXPECT_EQ(store->write_midweek(weeks), 3u);
    std::string origin;
    EXPECT_EQ(updates_in(rx, &origin), 1u);
    EXPECT_EQ(origin, "automation");
    EXPECT_TRUE(docstore::json_equal(stored()["midweek"], programme(7)));
    // Re-importing the same workbook writes nothing... except the week whose
    // last value differs from its first in the call.
    EXPECT_EQ(store->write_midweek({weeks[0], weeks[1]}), 1u);
    EXPECT_EQ(store->write_midweek({weeks[0], weeks[1]}), 0u);
    EXPECT_EQ(updates_in(rx), 1u);
}

TEST_F(WritersTest, WeekendKeepOrReplace) {
    const struct {
        const char* what;
        std::optional<json> before;
        std::optional<std::uint32_t> song; // the new study's song
        bool written;
        json weekend_after; // when written
    } cases[] = {
        {"no entry yet", std::nullopt, 12, true,
         json{{"wtTitle", "Aimer"}, {"wtSong", 12}, {"source", "w_202603"}}},
        {"same title and song",
         json{{"weekend", {{"wtTitle", "Aimer"}, {"wtSong", 12}, {"source", "w_202601"}}}}, 12,
         false, json()},
        {"song changed",
         json{{"weekend",
               {{"wtTitle", "Aimer"}, {"wtSong", 12}, {"source", "w_202601"}, {"talkTitle", "T"}}}},
         13, true,
         json{{"wtTitle", "Aimer"}, {"wtSong", 13}, {"source", "w_202603"}, {"talkTitle", "T"}}},
        {"no song either side", json{{"weekend", {{"wtTitle", "Aimer"}, {"source", "w_202601"}}}},
         std::nullopt, false, json()},
        {"stored song text counts as none",
         json{{"weekend", {{"wtTitle", "Aimer"}, {"wtSong", "12"}, {"source", "w"}}}}, std::nullopt,
         false, json()},
        {"stored song negative counts as none",
         json{{"weekend", {{"wtTitle", "Aimer"}, {"wtSong", -1}, {"source", "w"}}}}, std::nullopt,
         false, json()},
        {"song gone",
         json{{"weekend", {{"wtTitle", "Aimer"}, {"wtSong", 12}, {"source", "w_202601"}}}},
         std::nullopt, true, json{{"wtTitle", "Aimer"}, {"source", "w_202603"}}},
        {"talk title only", json{{"weekend", {{"talkTitle", "T"}}}, {"event", "x"}}, 7, true,
         json{{"talkTitle", "T"}, {"wtTitle", "Aimer"}, {"wtSong", 7}, {"source", "w_202603"}}},
        {"typed by hand", json{{"weekend", {{"wtTitle", "Autre"}}}}, 12, false, json()},
        {"typed by hand, null title", json{{"weekend", {{"wtTitle", nullptr}}}}, 12, false, json()},
        {"weekend null", json{{"weekend", nullptr}}, 12, true,
         json{{"wtTitle", "Aimer"}, {"wtSong", 12}, {"source", "w_202603"}}},
        {"stored value not an object", json(5), 12, true,
         json{{"wtTitle", "Aimer"}, {"wtSong", 12}, {"source", "w_202603"}}},
    };
    for (const auto& c : cases) {
        fresh_store();
        if (c.before) {
            store_week(*c.before);
        }
        auto rx = store->subscribe();
        // One week titled "Aimer" with the case's song, imported from source "w_202603"; the cases
        // show a write only when the stored title is missing or equal to "Aimer" and the song
        // differs.
        std::size_t n = store->write_weekend({{week, "Aimer", c.song}}, "w_202603");
        EXPECT_EQ(n, c.written ? 1u : 0u) << c.what;
        EXPECT_EQ(updates_in(rx), c.written ? 1u : 0u) << c.what;
        json after = stored();
        if (!c.written) {
            EXPECT_EQ(after, c.before.value_or(json())) << c.what;
            continue;
        }
        EXPECT_EQ(after["weekOf"], week) << c.what;
        EXPECT_TRUE(after["updatedAt"].is_number_integer()) << c.what;
        EXPECT_TRUE(docstore::json_equal(after["weekend"], c.weekend_after))
            << c.what << ": " << after["weekend"].dump();
        // An event already on the entry must pass through the weekend write unchanged.
        if (c.before && c.before->is_object() && c.before->contains("event")) {
            EXPECT_EQ(after["event"], (*c.before)["event"]) << c.what;
        }
    }
}

// An editor thread runs 2000 transactions, each reading the entry and raising "edits" by one,
// while this thread runs 2000 midweek writes. Each midweek write differs from the last, starting
// at programme(1) against the seeded programme(0), so every one is counted. A lost increment or a
// lost programme would show in the final checks.
TEST_F(WritersTest, AnEditCannotSlipBetweenTheReadAndTheWrite) {
    store_week(json{{"weekOf", week}, {"edits", 0}, {"midweek", programme(0)}});
    constexpr int rounds = 2000;
    std::thread editor([&] {
        for (int i = 0; i < rounds; ++i) {
            store->transact("renderer", [&](docstore::DocTxn& txn) {
                json e = txn.get("programs", week).value();
                e["edits"] = e["edits"].get<int>() + 1;
                txn.write_entries("programs", {{week, e}});
            });
        }
    });
    std::size_t written = 0;
    for (int i = 1; i <= rounds; ++i) {
        written += store->write_midweek({{week, programme(i)}});
    }
    editor.join();
    EXPECT_EQ(written, static_cast<std::size_t>(rounds));
    EXPECT_EQ(stored()["edits"], rounds);
    EXPECT_TRUE(docstore::json_equal(stored()["midweek"], programme(rounds)));
}
