/*
 * Tests DocStore against a temporary folder: opening the document file, refusing unreadable or
 * non-regular files with French messages while leaving them untouched, choosing the newest
 * readable backup, saving, applying and broadcasting updates with their origin, restoring with
 * counts, reading maps as JSON, and concurrent transactions and saves. Updates come from separate
 * ydoc replicas built by update_setting, and drain empties a subscription so a test can check
 * exactly what was broadcast. document_files pairs candidate file contents with whether they
 * should read, and one test runs each through opening, backup choice and a manual restore.
 */
#include "docstore/doc_store.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using docstore::DocStore;
using docstore::DocUpdate;
using nlohmann::json;

namespace {

// The update of a separate replica that sets one value.
std::vector<std::uint8_t> update_setting(std::string_view map, std::string_view key, ydoc::Any v,
                                         std::uint32_t client = 77) {
    // The client defaults to 77; tests that apply several such updates to one store pass distinct
    // clients (78, or 100 upward) so each update is new to the store rather than one it already
    // holds.
    ydoc::Doc d(client);
    d.write("", [&](ydoc::WriteTxn& t) { t.set(map, key, std::move(v)); });
    return d.encode_state_as_update();
}

// Takes updates from the receiver until try_recv yields anything other than an update, so an empty
// result means nothing was broadcast since subscribing or the last drain.
std::vector<DocUpdate> drain(util::BroadcastReceiver<DocUpdate>& rx) {
    std::vector<DocUpdate> out;
    for (;;) {
        auto r = rx.try_recv();
        if (auto* u = std::get_if<DocUpdate>(&r)) {
            out.push_back(std::move(*u));
        } else {
            return out;
        }
    }
}

class DocStoreTest : public TempDirTest {
  protected:
    // On failure this records a failed expectation carrying the error message and returns null, so
    // a test that goes on to use the store must check the pointer first.
    std::shared_ptr<DocStore> open_ok() {
        auto s = DocStore::open(dir);
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        return s ? *s : nullptr;
    }
};

} // namespace

TEST_F(DocStoreTest, MissingFileOpensEmptyAndWritesNothing) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->path(), dir / "congregation.ydoc");
    EXPECT_EQ(store->backup_dir(), dir / "backups");
    EXPECT_TRUE(store->read_map("people").empty());
    // Opening a missing file must create neither the document nor the backups folder.
    EXPECT_FALSE(fs::exists(dir / "congregation.ydoc"));
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

// A real document's bytes, as a save writes them.
std::vector<std::uint8_t> some_document() {
    // Twenty entries of forty characters give the update enough bytes that dropping one byte or
    // half of them leaves it incomplete.
    ydoc::Doc d(5);
    d.write("", [](ydoc::WriteTxn& t) {
        for (int i = 0; i < 20; ++i)
            t.set("people", "p" + std::to_string(i),
                  ydoc::Any(std::string(40, static_cast<char>('a' + i % 26))));
    });
    return d.encode_state_as_update();
}

// Files as they may stand in the data folder or among the backups, and
// whether they read as a document: the whole file one complete update.
struct DocumentFile {
    // Each entry is tried as the data file, as the newest backup and as a restored document, and
    // must read in all three or in none.
    const char* name;
    std::string bytes;
    bool reads;
};

std::vector<DocumentFile> document_files() {
    const auto doc = some_document();
    const std::string whole(doc.begin(), doc.end());
    // What a fresh store saves, and what Yjs writes, for an empty document.
    const auto empty = ydoc::Doc(3).encode_state_as_update();
    return {
        {"a saved document", whole, true},
        {"an empty document", std::string(empty.begin(), empty.end()), true},
        {"no clients, no deletions", std::string("\0\0", 2), true},
        {"4 KiB of zeros", std::string(4096, '\0'), false},
        {"a document followed by zeros", whole + std::string(4096, '\0'), false},
        {"a document followed by one byte", whole + "x", false},
        {"a document followed by a second one", whole + whole, false},
        {"an empty document followed by text", std::string("\0\0", 2) + "congregation", false},
        {"a document cut short", whole.substr(0, whole.size() - 1), false},
        {"a document cut in half", whole.substr(0, whole.size() / 2), false},
        {"no byte", "", false},
    };
}

TEST_F(DocStoreTest, AFileReadsOnlyWhenItIsOneCompleteUpdateWithNothingAfterIt) {
    for (const auto& c : document_files()) {
        // As congregation.ydoc: opened, or refused with the file untouched.
        const fs::path data = dir / "data";
        // Each case starts from an emptied data folder, so a file or backup left by the previous
        // case cannot change the outcome.
        fs::remove_all(data);
        fs::create_directories(data);
        put(data / "congregation.ydoc", c.bytes);
        auto opened = DocStore::open(data);
        EXPECT_EQ(bool(opened), c.reads) << c.name;
        if (opened) {
            // All of it was read: the document writes back the same bytes.
            const auto state = (*opened)->encode_state();
            EXPECT_EQ(std::string(state.begin(), state.end()), c.bytes) << c.name;
        } else {
            EXPECT_EQ(opened.error().message, "document illisible") << c.name;
            // Every refused content, the empty file included, gives the same cause text.
            EXPECT_EQ(opened.error().cause, std::string(docstore::undecodable_text)) << c.name;
        }
        // Whether opened or refused, the file on disk must keep its bytes.
        EXPECT_EQ(slurp(data / "congregation.ydoc"), c.bytes) << c.name;

        // As the newest backup, beside an older one that reads.
        const fs::path b = data / "backups";
        fs::create_directories(b);
        // The older backup holds the two bytes that read, so when the newer one does not read the
        // choice falls back to it.
        put(b / "congregation-2025-01-01-10-00.ydoc", std::string("\0\0", 2));
        put(b / "congregation-2025-06-01-10-00.ydoc", c.bytes);
        EXPECT_EQ(docstore::newest_good_backup(b),
                  b / (c.reads ? "congregation-2025-06-01-10-00.ydoc"
                               : "congregation-2025-01-01-10-00.ydoc"))
            << c.name;
        EXPECT_EQ(slurp(b / "congregation-2025-06-01-10-00.ydoc"), c.bytes) << c.name;

        // Restored by hand into a document: merged, or refused with nothing
        // committed.
        auto store = DocStore::open(dir / "elsewhere");
        ASSERT_TRUE(store);
        (*store)->write_entries("settings", {{"name", json("Nord")}}, "main");
        const auto before = (*store)->encode_state();
        auto rx = (*store)->subscribe();
        const std::vector<std::uint8_t> file(c.bytes.begin(), c.bytes.end());
        auto restored = (*store)->apply_document(file, "restore");
        EXPECT_EQ(bool(restored), c.reads) << c.name;
        if (restored) {
            EXPECT_EQ((*store)->get("settings", "name"), json("Nord")) << c.name;
            // Only files longer than two bytes are expected to bring back the twenty people.
            if (c.bytes.size() > 2) {
                EXPECT_EQ((*store)->read_map("people").size(), 20u) << c.name;
            }
        } else {
            // Restoring reports "mise à jour illisible", unlike opening, and must leave the state
            // unchanged with nothing broadcast.
            EXPECT_EQ(restored.error().message, "mise à jour illisible") << c.name;
            EXPECT_EQ((*store)->encode_state(), before) << c.name;
            EXPECT_TRUE(drain(rx).empty()) << c.name;
        }
    }
}

// Each case must fail in under two seconds with "document illisible" and a cause beginning with
// the given prefix; the symlink loop's empty prefix accepts any cause.
TEST_F(DocStoreTest, UnusableFilesStopTheOpeningAtOnceInFrenchAndStayUntouched) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        const char* cause; // the beginning of the cause
    } cases[] = {
        {"empty file", [](const fs::path& p) { put(p, ""); }, docstore::undecodable_text},
        {"random bytes", [](const fs::path& p) { put(p, std::string("\xff\x13\x99garbage", 10)); },
         docstore::undecodable_text},
        {"cut in half",
         [](const fs::path& p) {
             auto b = some_document();
             put(p, std::string(b.begin(), b.begin() + static_cast<long>(b.size() / 2)));
         },
         docstore::undecodable_text},
        {"symlink loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, ""},
        // Never waited on: each is refused before anything is opened.
        {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
         "ce n’est pas un fichier ordinaire"},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "ce n’est pas un fichier ordinaire"},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inner"); },
         "ce n’est pas un fichier ordinaire"},
    };
    for (const auto& c : cases) {
        fs::path p = dir / "congregation.ydoc";
        fs::remove_all(p);
        c.make(p);
        // symlink_status does not follow links, so the loop and the link to /dev/zero count as not
        // plain and are never read by the test itself.
        const bool plain = fs::is_regular_file(fs::symlink_status(p));
        std::string before = plain ? slurp(p) : "";
        const auto start = std::chrono::steady_clock::now();
        auto r = DocStore::open(dir);
        // Opening a FIFO for reading blocks until a writer appears and /dev/zero never ends, so
        // passing this bound requires the file kind to be checked before any read.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message, "document illisible") << c.name;
        ASSERT_TRUE(r.error().cause) << c.name;
        EXPECT_TRUE(r.error().cause->starts_with(c.cause)) << c.name << ": " << *r.error().cause;
        // The decoder's own (English) words are not shown.
        EXPECT_EQ(r.error().cause->find("unexpected"), std::string::npos) << c.name;
        if (plain) {
            EXPECT_EQ(slurp(p), before) << c.name;
        }
    }
    // The refused folder and its content must still be there after the whole loop.
    EXPECT_TRUE(fs::is_directory(dir / "congregation.ydoc" / "inner"));
}

TEST_F(DocStoreTest, NewestGoodBackupSkipsDamagedAndForeignFiles) {
    const fs::path b = dir / "backups";
    // A missing backups folder gives nullopt rather than an error.
    EXPECT_EQ(docstore::newest_good_backup(b), std::nullopt); // no folder
    fs::create_directories(b);
    auto doc = some_document();
    const std::string good(doc.begin(), doc.end());
    put(b / "congregation-2024-01-05-10-00.ydoc", good);
    put(b / "congregation-2024-03-01-09-15.ydoc", good);
    // Newer, but damaged, not a file, or not a backup's name.
    put(b / "congregation-2024-03-02-08-00.ydoc", good.substr(0, good.size() / 2));
    put(b / "congregation-2024-03-03-08-00.ydoc", "");
    put(b / "congregation-2024-03-03-09-00.ydoc", std::string(4096, '\0'));
    // A good update followed by zeros is refused here too, by the same whole-file rule as
    // document_files.
    put(b / "congregation-2024-03-03-10-00.ydoc", good + std::string(512, '\0'));
    ::mkfifo((b / "congregation-2024-03-04-08-00.ydoc").c_str(), 0600);
    fs::create_directories(b / "congregation-2024-03-05-08-00.ydoc");
    fs::create_symlink("/dev/zero", b / "congregation-2024-03-06-08-00.ydoc");
    put(b / "zz-other.ydoc", good);
    put(b / "congregation-2024-04-01-08-00.ydoc.tmp", good);
    // Named almost as a backup: the rotation neither counts nor deletes
    // them, so the start does not offer them either.
    for (const char* name : {"congregation-notes.ydoc", "congregation-2099-12-31-23-59-copie.ydoc",
                             "congregation-2025-1-1-8-0.ydoc", "congregation-.ydoc"})
        put(b / name, good);
    // Every newer entry is damaged, not a file, or not named as a dated backup, so the later of
    // the two good ones wins.
    EXPECT_EQ(docstore::newest_good_backup(b), b / "congregation-2024-03-01-09-15.ydoc");
}

TEST_F(DocStoreTest, SavedFileReopensWithoutBroadcastAndIsPrivate) {
    {
        auto store = open_ok();
        store->write_entries("people", {{"p1", json{{"firstName", "Ann"}}}}, "main");
        ASSERT_TRUE(store->save());
        EXPECT_EQ(bytes_of(dir / "congregation.ydoc"), store->encode_state());
        struct stat st {};
        ::stat((dir / "congregation.ydoc").c_str(), &st);
        // Only the owner's read and write bits may be set on the saved file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    auto store = open_ok();
    ASSERT_TRUE(store);
    auto rx = store->subscribe();
    EXPECT_EQ(store->get("people", "p1"), json({{"firstName", "Ann"}}));
    EXPECT_TRUE(drain(rx).empty());
}

TEST_F(DocStoreTest, ApplyUpdateBroadcastsOnceWithItsOrigin) {
    auto store = open_ok();
    auto rx = store->subscribe();
    // Bytes that do not decode are refused with a cause and broadcast nothing.
    auto bad = store->apply_update(std::vector<std::uint8_t>{0xff, 0xff, 0x01}, "renderer");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "mise à jour illisible");
    EXPECT_TRUE(bad.error().cause);
    EXPECT_TRUE(drain(rx).empty());

    auto u = update_setting("settings", "name", ydoc::Any(std::string("Nord")));
    ASSERT_TRUE(store->apply_update(u, "renderer"));
    ASSERT_TRUE(store->apply_update(u, "sync")); // already known: nothing committed
    auto got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    // The single broadcast carries the origin of the apply that committed, not that of the repeat.
    EXPECT_EQ(got[0].origin, "renderer");
    EXPECT_EQ(store->get("settings", "name"), json("Nord"));

    // The broadcast bytes are an update another replica can apply.
    ydoc::Doc other(5);
    // The broadcast bytes are applied to an unrelated replica (client 5) to show they stand alone
    // as an update.
    ASSERT_TRUE(other.apply_update(got[0].update, ""));
    EXPECT_EQ(other.read([](const ydoc::ReadTxn& t) { return t.get("settings", "name"); }),
              ydoc::Any(std::string("Nord")));

    // An origin that is not UTF-8 is broadcast with replacement characters.
    ASSERT_TRUE(store->apply_update(update_setting("settings", "x", ydoc::Any(true), 78),
                                    std::string_view("o\xff", 2)));
    got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    // The invalid byte 0xff becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(got[0].origin, "o\xEF\xBF\xBD");
}

TEST_F(DocStoreTest, ARestoreCountsThePeopleWeeksAndAssignmentsItBroughtBack) {
    auto here = DocStore::open(dir / "here");
    auto backup = DocStore::open(dir / "backup");
    ASSERT_TRUE(here && backup);
    (*here)->write_entries(
        "people", {{"p1", json{{"firstName", "A"}}}, {"p2", json{{"firstName", "B"}}}}, "main");
    (*here)->write_entries("programs", {{"2026-03-09", json::object()}}, "main");
    // The backup holds a person of the same key written elsewhere, and new ones.
    (*backup)->write_entries("people",
                             {{"p1", json{{"firstName", "A2"}}},
                              {"p3", json{{"firstName", "C"}}},
                              {"p4", json{{"firstName", "D"}}}},
                             "main");
    (*backup)->write_entries(
        "programs", {{"2026-03-09", json::object()}, {"2026-03-16", json::object()}}, "main");
    (*backup)->write_entries("assignments", {{"2026-03-16|mw.chairman", json{{"personId", "p3"}}}},
                             "main");
    (*backup)->write_entries("settings", {{"name", json("Nord")}}, "main");
    const auto bytes = (*backup)->encode_state();

    auto first = (*here)->restore_document(bytes, "restore");
    ASSERT_TRUE(first);
    // Two new people (p3, p4): p1 already existed, so its differing value from the backup does not
    // count; one new week (2026-03-16), one new assignment, and the setting is not counted.
    EXPECT_EQ(first->people, 2u);
    EXPECT_EQ(first->programs, 1u);
    EXPECT_EQ(first->assignments, 1u);
    // Merged: nothing of this document is gone.
    EXPECT_EQ((*here)->read_map("people").size(), 4u);
    EXPECT_EQ((*here)->get("settings", "name"), json("Nord"));

    // Restoring the same bytes again brings nothing new, so every count is zero.
    auto again = (*here)->restore_document(bytes, "restore");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->people + again->programs + again->assignments, 0u);

    const std::vector<std::uint8_t> garbage{0xff, 0x13, 0x99};
    const auto before = (*here)->encode_state();
    // Garbage is refused and leaves the encoded state byte for byte as it was.
    auto refused = (*here)->restore_document(garbage, "restore");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "mise à jour illisible");
    EXPECT_EQ((*here)->encode_state(), before);
}

TEST_F(DocStoreTest, WriteEntriesIsOneUpdateAndNothingForNone) {
    auto store = open_ok();
    auto rx = store->subscribe();
    // No entries means no transaction worth broadcasting.
    store->write_entries("assignments", {}, "main");
    EXPECT_TRUE(drain(rx).empty());
    // Three entries with one key repeated form a single update; the later value for the repeated
    // key is the one kept, leaving two keys.
    store->write_entries("assignments",
                         {{"2026-03-09|mw.chairman", json{{"personId", "a"}}},
                          {"2026-03-09|mw.prayerOpen", json{{"personId", "b"}}},
                          {"2026-03-09|mw.chairman", json{{"personId", "c"}}}},
                         "main");
    auto got = drain(rx);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].origin, "main");
    auto map = store->read_map("assignments");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map["2026-03-09|mw.chairman"], json({{"personId", "c"}}));
}

TEST_F(DocStoreTest, ReadMapIsInByteOrderAndValuesComeBackAsJson) {
    auto store = open_ok();
    // Keys are written out of order; read_map returns them sorted by bytes, which for these ISO
    // dates is also date order.
    store->write_entries("programs",
                         {{"2026-03-16", json{{"weekOf", "2026-03-16"}}},
                          {"2026-03-09", json{{"weekOf", "2026-03-09"}}},
                          {"2026-01-05", json{{"weekOf", "2026-01-05"}}}},
                         "automation");
    std::vector<std::string> keys;
    for (const auto& [k, v] : store->read_map("programs")) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"2026-01-05", "2026-03-09", "2026-03-16"}));

    store->write_entries("settings",
                         {{"two", json::parse("2.0")},
                          {"huge", json(18446744073709551615ull)},
                          {"half", json(1.5)},
                          {"instant", json(1773075930123ll)}},
                         "main");
    // 2.0 comes back as the integer 2; the largest uint64 comes back as a double, no longer an
    // integer; 1.5 stays fractional; a millisecond instant stays an integer.
    const struct {
        const char* key;
        const char* expected;
        bool integer;
    } cases[] = {{"two", "2", true},
                 {"huge", "1.8446744073709552e+19", false},
                 {"half", "1.5", false},
                 {"instant", "1773075930123", true}};
    for (const auto& c : cases) {
        auto v = store->get("settings", c.key);
        ASSERT_TRUE(v) << c.key;
        EXPECT_EQ(v->dump(), c.expected) << c.key;
        EXPECT_EQ(v->is_number_integer(), c.integer) << c.key;
    }
    // A missing key and a missing map both give nullopt.
    EXPECT_EQ(store->get("settings", "absent"), std::nullopt);
    EXPECT_EQ(store->get("nomap", "x"), std::nullopt);
}

TEST_F(DocStoreTest, ValuesWrittenByOtherReplicas) {
    auto store = open_ok();
    // Values set by other replicas map to JSON: bytes become an array of numbers, NaN and
    // undefined become null, 9e15 prints as 9e+15, and 1773075930123.0 prints without a fraction.
    const struct {
        ydoc::Any value;
        const char* expected;
    } cases[] = {
        {ydoc::Any(ydoc::Bytes{1, 2, 255}), "[1,2,255]"},
        {ydoc::Any(std::numeric_limits<double>::quiet_NaN()), "null"},
        {ydoc::Any(9e15), "9e+15"},
        {ydoc::Any(ydoc::Undefined{}), "null"},
        {ydoc::Any(1773075930123.0), "1773075930123"},
    };
    std::uint32_t client = 100;
    for (const auto& c : cases) {
        ASSERT_TRUE(store->apply_update(update_setting("relay", "v", c.value, client++), "sync"));
        auto v = store->get("relay", "v");
        ASSERT_TRUE(v) << c.expected;
        EXPECT_EQ(v->dump(), c.expected);
    }
}

TEST_F(DocStoreTest, Language) {
    auto store = open_ok();
    const struct {
        json value;
        const char* expected;
    } cases[] = {{json("S"), "S"}, {json(""), ""}, {json(5), "F"}, {json(nullptr), "F"}};
    EXPECT_EQ(store->language(), "F");
    for (const auto& c : cases) {
        store->write_entries("settings", {{"language", c.value}}, "main");
        EXPECT_EQ(store->language(), c.expected) << c.value.dump();
    }
}

TEST_F(DocStoreTest, TransactReadsAndWritesAtomically) {
    auto store = open_ok();
    store->write_entries("settings", {{"counter", json(0)}}, "main");
    auto rx = store->subscribe();
    // Four threads each run fifty read-then-write increments; the counter ends at 200 only if no
    // transaction's read and write interleave with another's, and each transaction broadcasts
    // exactly one update.
    constexpr int threads = 4, rounds = 50;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                store->transact("main", [](docstore::DocTxn& txn) {
                    auto n = txn.get("settings", "counter").value().get<std::int64_t>();
                    txn.write_entries("settings", {{"counter", json(n + 1)}});
                });
            }
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    EXPECT_EQ(store->get("settings", "counter"), json(threads * rounds));
    EXPECT_EQ(drain(rx).size(), static_cast<std::size_t>(threads * rounds));
}

// One thread commits 200 separate entries while three threads save in a loop; every save must
// succeed and the file reopened afterwards must hold all 200 people.
TEST_F(DocStoreTest, ConcurrentSavesNeverTearTheFile) {
    auto store = open_ok();
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            store->write_entries("people", {{"p" + std::to_string(i), json{{"n", i}}}}, "main");
        }
        stop = true;
    });
    std::vector<std::thread> savers;
    std::atomic<int> failures = 0;
    for (int t = 0; t < 3; ++t) {
        savers.emplace_back([&] {
            while (!stop) {
                if (!store->save()) {
                    ++failures;
                }
            }
        });
    }
    writer.join();
    for (auto& s : savers) {
        s.join();
    }
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(store->save());
    // No congregation.ydoc.tmp may remain once the last save has returned.
    EXPECT_FALSE(fs::exists(dir / "congregation.ydoc.tmp"));
    auto reopened = DocStore::open(dir);
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->read_map("people").size(), 200u);
}
