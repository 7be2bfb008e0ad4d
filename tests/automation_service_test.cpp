/*
 * Exercises the automation service's JSON for import items and log entries, its lenient reading of
 * the log file, and how that file is loaded, capped and rewritten as entries are appended. Tests
 * on the AutomationTest fixture use its folder `dir`, `reload()` to rebuild `service` over that
 * folder, `slurp` to read files back and the fixed time `december_ms`. Each rewrite is compared
 * with `log_text` of the in-memory log, so what is on disk and what is in memory must agree byte
 * for byte. The last tests cover the snapshot's shape and the change signal's version, which
 * advances once per mutation and never for a read.
 */
#include "automation/automation_service.hpp"

#include "automation_fixture.hpp"
#include "name_holders.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using namespace automation;

namespace {

// Writes the string in binary mode as given, so invalid UTF-8 bytes and padding reach the disk
// unaltered.
void write_file(const std::filesystem::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

// Builds a JSON array of n info entries whose "at" counts up from first_at and whose texts are e0,
// e1, and so on; entries(2) gives [{"at":1,...,"text":"e0"},{"at":2,...,"text":"e1"}] with no
// spaces, so its length is exact when padding to a size.
std::string entries(int n, int first_at = 1) {
    std::string s = "[";
    // A comma goes before every entry but the first.
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::string(R"({"at":)") + std::to_string(first_at + i) +
             R"(,"level":"info","text":"e)" + std::to_string(i) + "\"}";
    return s + "]";
}

} // namespace

TEST(AutomationJson, ItemsAndLogEntriesByteForByte) {
    ImportItem bare{"mwb", "202701", "Semaine · janv. 2027 – févr. 2027", "EPUB", "checking"};
    EXPECT_EQ(to_json(bare).dump(),
              R"({"pub":"mwb","issue":"202701","covers":"Semaine · janv. 2027 – févr. 2027",)"
              R"("format":"EPUB","status":"checking"})");
    ImportItem full = bare;
    full.status = "ok";
    full.file = "/l/2027-01/a.epub";
    full.title = "T";
    full.message = "M";
    // Zero still appears once set, so whether a field is set decides if it is written, not its
    // value.
    full.imported = 0;
    EXPECT_EQ(to_json(full).dump(),
              R"({"pub":"mwb","issue":"202701","covers":"Semaine · janv. 2027 – févr. 2027",)"
              R"("format":"EPUB","status":"ok","file":"/l/2027-01/a.epub","title":"T",)"
              R"("message":"M","imported":0})");
    // Times are written as doubles, so even 5 comes out as 5.0; the exact string pins that form.
    EXPECT_EQ(log_text({{1797336000000.0, "info", "a"}, {5, "error", "é"}}),
              R"([{"at":1797336000000.0,"level":"info","text":"a"},)"
              R"({"at":5.0,"level":"error","text":"é"}])");
}

// Two entry shapes are accepted: an object with at, level and text (extra keys ignored) and a
// three-element array. Anything else rejects the whole text with nullopt instead of skipping the
// bad entry: a non-array top level, a missing or repeated key, the wrong arity, a string time,
// trailing text, or empty input.
TEST(AutomationJson, LenientLogReading) {
    struct Case {
        std::string text;
        std::optional<std::size_t> size;
    } cases[] = {
        {R"([{"at":1,"level":"info","text":"a","extra":[1]}, [2.5,"error","b"]] )", 2},
        {"[]", 0},
        {R"({"at":1,"level":"info","text":"a"})", std::nullopt},
        {R"([{"at":1,"text":"a"}])", std::nullopt},
        {R"([{"at":1,"at":2,"level":"info","text":"a"}])", std::nullopt},
        {R"([[1,"info"]])", std::nullopt},
        {R"([[1,"info","a","b"]])", std::nullopt},
        {R"([{"at":"1","level":"info","text":"a"}])", std::nullopt},
        {"[] x", std::nullopt},
        {"", std::nullopt},
    };
    // ASSERT stops at the first case whose accept or reject outcome is wrong, and the streamed
    // text names that case.
    for (const auto& c : cases) {
        auto r = parse_log(c.text);
        ASSERT_EQ(r.has_value(), c.size.has_value()) << c.text;
        if (r) {
            EXPECT_EQ(r->size(), *c.size) << c.text;
        }
    }
    // The array form maps by position to at, level and text.
    auto r = parse_log(R"([[2.5,"error","b"]])");
    EXPECT_EQ((*r)[0], (LogEntry{2.5, "error", "b"}));
}

// A file above the cap is still loaded whole (350 here) and shown whole in the snapshot. Trimming
// happens only at the next append, which puts the new entry first and keeps 300 in all: new, then
// e0 to e298, so the 51 entries e299 to e349 are dropped.
TEST_F(AutomationTest, LogOf350LoadsWholeAndTheNextAppendKeeps300) {
    write_file(dir / "automation-log.json", entries(350));
    reload();
    ASSERT_EQ(service->log().size(), 350u);
    EXPECT_EQ(service->automation_snapshot()["log"].size(), 350u);
    service->append_log("info", "new");
    auto log = service->log();
    ASSERT_EQ(log.size(), 300u);
    EXPECT_EQ(log[0], (LogEntry{december_ms, "info", "new"}));
    EXPECT_EQ(log[1].text, "e0");
    EXPECT_EQ(log[299].text, "e298");
    EXPECT_EQ(slurp(dir / "automation-log.json"), log_text(log));
}

// Each malformed form gives an empty log: an object at top level, an entry with no level, and an
// array holding an invalid UTF-8 byte. The first append then overwrites the file with only the new
// entry and keeps none of the bad content.
TEST_F(AutomationTest, MalformedLogGivesAnEmptyLogReplacedAtTheFirstAppend) {
    for (std::string bad : {std::string(R"({"a":1})"), std::string(R"([{"at":1,"text":"x"}])"),
                            std::string("[\"\xff\"]")}) {
        write_file(dir / "automation-log.json", bad);
        reload();
        EXPECT_TRUE(service->log().empty()) << bad;
        // The invalid byte in the appended text is stored as U+FFFD, so the rewritten file stays
        // valid UTF-8.
        service->append_log("error", std::string("bad \xff byte"));
        EXPECT_EQ(slurp(dir / "automation-log.json"),
                  R"([{"at":1797336000000.0,"level":"error","text":"bad � byte"}])");
    }
}

// Pins the size boundary: max_log_file_size + 1 bytes is not read, exactly max_log_file_size is.
// The trailing spaces keep the JSON valid, so size alone decides.
TEST_F(AutomationTest, ALogOverItsBoundIsNotReadAndAFifoHoldsNothing) {
    // Readable JSON, but past the bound once padded.
    const std::string log = entries(2);
    write_file(dir / "automation-log.json",
               log + std::string(automation::max_log_file_size + 1 - log.size(), ' '));
    reload();
    EXPECT_TRUE(service->log().empty());
    write_file(dir / "automation-log.json",
               log + std::string(automation::max_log_file_size - log.size(), ' '));
    reload();
    EXPECT_EQ(service->log().size(), 2u);
    std::filesystem::remove(dir / "automation-log.json");
    // A FIFO at the log path must also give an empty log, and reload must not block waiting for a
    // writer.
    ASSERT_EQ(::mkfifo((dir / "automation-log.json").c_str(), 0600), 0);
    reload();
    EXPECT_TRUE(service->log().empty());
}

// Once a log has loaded, its path is swapped for each non-regular holder in turn. The append must
// finish, leave a regular file in that place, and write both the loaded entry and the new one.
TEST_F(AutomationTest, ALogReplacedAfterStartByAFifoOrADeviceLinkIsReplacedNotOpened) {
    const std::filesystem::path path = dir / "automation-log.json";
    for (const NameHolder& c : {fifo_holder, zero_link, null_link}) {
        SCOPED_TRACE(c.kind);
        write_file(path, entries(1));
        reload();
        std::filesystem::remove(path);
        ASSERT_NO_FATAL_FAILURE(c.make(path));
        // An open of the FIFO for writing would wait for a reader for ever.
        auto done = std::make_shared<std::promise<void>>();
        auto ended = done->get_future();
        // The thread is detached so that an append that never returns cannot hold the test's end.
        // The promise is shared so it outlives this scope if the thread finishes late.
        auto* s = service.get();
        std::thread([s, done] {
            s->append_log("info", "après");
            done->set_value();
        }).detach();
        // Twenty seconds bounds the wait; a blocking open would otherwise hang the whole suite.
        if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            FAIL() << "append_log did not end within 20 s";
        // symlink_status is used so that a link left in place cannot pass as the regular file it
        // points to.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(slurp(path), log_text(service->log()));
        EXPECT_EQ(service->log().size(), 2u);
        std::filesystem::remove(path);
    }
}

// A folder at the log path makes the write fail, yet the entry is still kept in memory and shown
// in the snapshot, and the folder is left where it is.
TEST_F(AutomationTest, UnwritableLogStillShowsTheEntry) {
    std::filesystem::create_directories(dir / "automation-log.json"); // a folder: not writable
    reload();
    service->append_log("info", "kept");
    EXPECT_EQ(service->automation_snapshot()["log"][0]["text"], "kept");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "automation-log.json"));
}

// Before any check: running is false, lastRun is null, and items and log are empty. nextRun comes
// from set_next_run, language comes from the settings entry written into doc, and libraryDir is
// the fixture's library folder.
TEST_F(AutomationTest, SnapshotBeforeAnyCheck) {
    service->set_next_run(december_ms + 8000);
    doc->write_entries("settings", {{"language", "S"}}, "test");
    EXPECT_EQ(service->automation_snapshot().dump(),
              R"({"running":false,"lastRun":null,"nextRun":1797336008000.0,"items":[],"log":[],)"
              R"("config":{"enabled":true,"formats":["EPUB"],"libraryDir":")" +
                  (dir / "library").string() +
                  R"(","monthsAhead":2,"autoImport":true,"intervalHours":6},"language":"S",)"
                  R"("sourceConfigured":false})"); // the shipped placeholder address
}

// Five mutations (push_item, set_file_info, mark_waiting, mark_error, set_imported) raise the
// version by exactly five; the snapshot taken among them adds nothing.
TEST_F(AutomationTest, EveryChangeBumpsTheSignalAndSnapshotsDoNot) {
    auto v = service->changes().version();
    auto i = service->push_item({"w", "202610", "c", "PDF", "checking"});
    // The title and the path carry invalid bytes to show that each stored string has them replaced
    // by U+FFFD (EF BF BD).
    service->set_file_info(i, std::string("T\xc3"), std::filesystem::path("/x/\xff.pdf"));
    service->mark_waiting(i);
    service->mark_error(i, std::string("curl \xfe"));
    service->set_imported(i, 4);
    (void)service->automation_snapshot();
    EXPECT_EQ(service->changes().version(), v + 5);
    auto item = service->items()[0];
    EXPECT_EQ(item.title, "T\xef\xbf\xbd");
    EXPECT_EQ(item.file, "/x/\xef\xbf\xbd.pdf");
    EXPECT_EQ(item.message, "curl \xef\xbf\xbd");
    // A second mark_waiting replaces the earlier error message with the waiting text.
    service->mark_waiting(i);
    EXPECT_EQ(service->items()[0].message, "Pas encore publié sur publications.example");
}
