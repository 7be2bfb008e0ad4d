/*
 * Tests import_bytes, which reads an EPUB issue and writes its weeks into the "programs" map of a
 * DocStore, keyed by the week's Monday. With pub exactly "mwb" the pages are read as a workbook
 * and fill each week's midweek entry; the other pubs tested are read as a study edition and fill
 * weekend. The returned count is the number of weeks actually changed. The fixture subscribes to
 * the store before any import, so updates_in can count the transactions each import broadcast.
 * EPUB bytes are built in memory with the testepub and testzip helpers, one week per xhtml page.
 */
#include "automation/import_bytes.hpp"
#include "jw/parse/epub.hpp"
#include "jw/parse/workbook.hpp"
#include "schedule/week_slots.hpp"

#include "docstore_temp_dir.hpp"
#include "epub_builder.hpp"
#include "ydoc_peer.hpp"

#include <gtest/gtest.h>

using docstore::DocStore;
using docstore::DocUpdate;
using nlohmann::json;

namespace {

// Drains the receiver with try_recv until it yields something other than a DocUpdate, and returns
// how many updates there were. Calling it also empties the queue, so the next call counts only
// what happened since.
std::size_t updates_in(util::BroadcastReceiver<DocUpdate>& rx) {
    std::size_t n = 0;
    while (std::holds_alternative<DocUpdate>(rx.try_recv())) {
        ++n;
    }
    return n;
}

// One midweek page: the heading gives the week's dates, title becomes numbered part 1, and parts 1
// to 5 under the three coloured sections are the parts whose slots the last test checks.
std::string week_doc(const std::string& heading, const std::string& title) {
    return testepub::xhtml("<h1>" + heading +
                           "</h1><h2>ISAÏE 1</h2><h3>Cantique 3 et prière</h3>"
                           "<h2 class='teal'>JOYAUX</h2><h3>1. " +
                           title +
                           "</h3><p>(10 min)</p><h3>2. Perles</h3><p>(10 min)</p>"
                           "<h3>3. Lecture</h3><p>(4 min) Is 1:1-9</p>"
                           "<h2 class='gold'>MINISTÈRE</h2><h3>4. Discours</h3><p>(5 min) thème</p>"
                           "<h2 class='maroon'>VIE</h2><h3>Cantique 45</h3>"
                           "<h3>5. Étude biblique de l’assemblée</h3><p>(30 min)</p>"
                           "<h3>Paroles de conclusion (3 min) | Cantique 52 et prière</h3>");
}

// Three consecutive November weeks; in issue 202511 the page headed "3-9 NOVEMBRE" is stored under
// 2025-11-03, and the next two under 2025-11-10 and 2025-11-17.
std::vector<std::uint8_t> workbook() {
    return testepub::issue({{"w1.xhtml", week_doc("3-9 NOVEMBRE", "Un")},
                            {"w2.xhtml", week_doc("10-16 NOVEMBRE", "Deux")},
                            {"w3.xhtml", week_doc("17-23 NOVEMBRE", "Trois")}});
}

// A study page: the date sits in the orange div, the title in h1, and song is inserted as given,
// so an empty string gives a page without a song line.
std::string study_doc(const std::string& date, const std::string& title, const std::string& song) {
    return testepub::xhtml("<div class='du-bgColor--orange'><p>" + date + "</p></div><h1>" + title +
                           "</h1>" + song + "<p>Texte.</p>");
}

// For example ("mwb", "202511") gives "mwb_F_202511.epub", the name that the error messages quote.
std::string file_name(std::string_view pub, std::string_view issue) {
    return std::string(pub) + "_F_" + std::string(issue) + ".epub";
}

class ImportTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        store = DocStore::open(dir).value();
        rx.emplace(store->subscribe());
    }
    std::expected<std::size_t, util::Error> import(std::string_view pub, std::string_view issue,
                                                   const std::vector<std::uint8_t>& bytes) {
        return automation::import_bytes(*store, pub, issue, bytes, file_name(pub, issue));
    }
    // Gives null json for a missing week, so tests can index or compare the result without
    // checking first.
    json program(const std::string& week) { return store->get("programs", week).value_or(json()); }

    std::shared_ptr<DocStore> store;
    // Optional because the receiver can only be made once the store is open in SetUp; it exists
    // before any import, so it sees every update.
    std::optional<util::BroadcastReceiver<DocUpdate>> rx;
};

TEST_F(ImportTest, WorkbookTwiceWritesThenNothing) {
    auto first = import("mwb", "202511", workbook());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, 3u);
    // Three weeks written, yet a single broadcast.
    EXPECT_EQ(updates_in(*rx), 1u); // one transaction for all the weeks
    json before = store->read_map("programs");

    auto second = import("mwb", "202511", workbook());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 0u);
    EXPECT_EQ(updates_in(*rx), 0u);
    // The second import changes nothing in the map.
    EXPECT_EQ(json(store->read_map("programs")), before);

    json entry = program("2025-11-10");
    EXPECT_EQ(entry["weekOf"], "2025-11-10");
    EXPECT_TRUE(entry["updatedAt"].is_number());
    // The same bytes parsed again: parsed[1] is the "10-16 NOVEMBRE" page, whose midweek must
    // equal the stored entry for 2025-11-10.
    auto parsed = jw::parse::parse_workbook(workbook(), "202511").value();
    EXPECT_EQ(entry["midweek"], jw::parse::to_json(parsed[1]));
    EXPECT_EQ(entry["midweek"]["source"], "mwb_202511");
}

TEST_F(ImportTest, HandTypedWeekIsNeitherReplacedNorCounted) {
    json typed = {{"weekOf", "2025-11-10"},
                  {"midweek", {{"label", "à la main"}, {"parts", json::array()}}}};
    // The typed entry has no source key, and it is written under the "renderer" origin rather than
    // by an import.
    store->write_entries("programs", {{"2025-11-10", typed}}, "renderer");
    updates_in(*rx);
    auto n = import("mwb", "202511", workbook());
    ASSERT_TRUE(n);
    // Only 2025-11-03 and 2025-11-17 are counted; the typed week stays exactly as written.
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(program("2025-11-10"), typed);
    EXPECT_TRUE(program("2025-11-03")["midweek"].contains("source"));
}

TEST_F(ImportTest, OnlyLowerCaseMwbIsAWorkbook) {
    // A workbook read as a study edition has no study in it.
    for (std::string_view pub : {"MWB", "xyz", "w"}) {
        auto n = import(pub, "202511", workbook());
        ASSERT_FALSE(n) << pub;
        EXPECT_EQ(n.error().message, "Aucune semaine trouvée dans " + file_name(pub, "202511"));
    }
    EXPECT_EQ(updates_in(*rx), 0u);
    EXPECT_TRUE(store->read_map("programs").empty());

    auto study =
        testepub::issue({{"s1.xhtml", study_doc("10-16 novembre 2025", "Un titre",
                                                "<p class='textSubdued'>CANTIQUE 12</p>")}});
    // The upper-case "MWB" reads study pages; the week comes from the page date (2025-11-10), not
    // from issue 202509, and the source is recorded as w_202509.
    auto n = import("MWB", "202509", study);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(program("2025-11-10")["weekend"],
              json({{"wtTitle", "Un titre"}, {"wtSong", 12}, {"source", "w_202509"}}));
}

TEST_F(ImportTest, StudyWithoutSongRemovesStoredSongKeepsTalk) {
    json stored = {{"weekOf", "2025-11-10"},
                   {"weekend",
                    {{"talkTitle", "Discours public"},
                     {"wtTitle", "Ancien titre"},
                     {"wtSong", 5},
                     {"source", "w_202508"}}}};
    store->write_entries("programs", {{"2025-11-10", stored}}, "renderer");
    // A song line without digits gives no song number.
    auto study =
        testepub::issue({{"s1.xhtml", study_doc("10-16 novembre 2025", "Nouveau titre",
                                                "<p class='textSubdued'>sans chiffres</p>")}});
    auto n = import("w", "202509", study);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    // wtSong is removed, talkTitle is kept, and the title and source are replaced by the new
    // issue's.
    EXPECT_EQ(program("2025-11-10")["weekend"], json({{"talkTitle", "Discours public"},
                                                      {"wtTitle", "Nouveau titre"},
                                                      {"source", "w_202509"}}));
    auto again = import("w", "202509", study);
    // value_or(99) keeps a failed import from passing as a zero count.
    EXPECT_EQ(again.value_or(99), 0u);
}

TEST_F(ImportTest, NotAnEpubWritesNothing) {
    // Empty bytes, a bare PDF header, and 1000 bytes of 'P': none of them is a zip.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'},
        std::vector<std::uint8_t>(1000, 'P'),
    };
    for (const auto& bytes : inputs) {
        for (std::string_view pub : {"mwb", "w"}) {
            auto n = import(pub, "202511", bytes);
            ASSERT_FALSE(n);
            EXPECT_EQ(n.error().message, "EPUB illisible");
        }
    }
    EXPECT_EQ(updates_in(*rx), 0u);
    // A refused import never creates the store's file on disk.
    EXPECT_FALSE(std::filesystem::exists(store->path()));
}

TEST_F(ImportTest, RefusedArchiveLeavesTheDocumentUntouched) {
    // value_or(0) makes a failed first import show up as 0 instead of 3.
    ASSERT_EQ(import("mwb", "202511", workbook()).value_or(0), 3u);
    updates_in(*rx);
    const json before = store->read_map("programs");

    // A spine past its bound, and pages whose decoded sum passes the overall
    // bound, each behind a readable week.
    std::vector<testepub::Doc> long_spine{{"w1.xhtml", week_doc("3-9 NOVEMBRE", "Autre")}};
    // Adds max_spine entries after the readable week, so the spine is one past its bound; only the
    // first entry's page is actually stored in the zip.
    for (std::size_t i = 0; i < jw::parse::max_spine; ++i) {
        long_spine.push_back({"w1.xhtml", ""});
    }
    testzip::Writer spine_zip;
    spine_zip.add("META-INF/container.xml", testepub::container());
    spine_zip.add("OEBPS/content.opf", testepub::package(long_spine));
    spine_zip.add("OEBPS/w1.xhtml", long_spine[0].html);

    std::vector<testepub::Doc> heavy{{"w1.xhtml", week_doc("3-9 NOVEMBRE", "Autre")}};
    // Each page decodes to one byte under the per-entry bound, so only the overall sum can trip.
    // The loop runs while i * each <= max_decoded_bytes, so the total decoded size exceeds it:
    // with a bound of 10 and each of 4, entries i = 0, 1, 2 give 12.
    const std::size_t each = jw::parse::max_entry_bytes - 1;
    const std::string zeros = testzip::deflate_zeros(each);
    testzip::Writer heavy_zip;
    for (std::size_t i = 0; i * each <= jw::parse::max_decoded_bytes; ++i) {
        heavy.push_back({"z" + std::to_string(i) + ".xhtml", ""});
        // Each entry is added by hand as deflated zeros, with the CRC and size of the decoded
        // bytes, so the archive stays small while the declared sizes are large.
        heavy_zip.add({"OEBPS/" + heavy.back().href, "", testzip::Method::deflated,
                       testzip::crc_of(std::string(each, '\0')), static_cast<std::uint32_t>(each),
                       zeros});
    }
    heavy_zip.add("META-INF/container.xml", testepub::container());
    heavy_zip.add("OEBPS/content.opf", testepub::package(heavy));
    heavy_zip.add("OEBPS/w1.xhtml", heavy[0].html);

    // Both archives fail with the same text, broadcast nothing, and leave the map as it was.
    for (const auto& bytes : {spine_zip.finish(), heavy_zip.finish()}) {
        auto n = import("mwb", "202511", bytes);
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().message, "EPUB illisible");
    }
    EXPECT_EQ(updates_in(*rx), 0u);
    EXPECT_EQ(json(store->read_map("programs")), before);
}

TEST_F(ImportTest, EpubWithoutWeeksIsRefusedNamingTheFile) {
    // Read nothing is not "up to date": each is refused, after a real
    // import so that a zero count could hide among weeks already there.
    ASSERT_EQ(import("mwb", "202511", workbook()).value_or(0), 3u);
    ASSERT_EQ(import("w", "202509",
                     testepub::issue({{"s1.xhtml", study_doc("10-16 novembre 2025", "Un titre",
                                                             "<p class='textSubdued'>CANTIQUE "
                                                             "12</p>")}}))
                  .value_or(0),
              1u);
    updates_in(*rx);
    const json before = store->read_map("programs");
    const auto study_edition =
        testepub::issue({{"s1.xhtml", study_doc("3-9 novembre 2025", "Étude", "")}});
    const auto no_numbered_part = testepub::issue(
        {{"w1.xhtml", testepub::xhtml("<h1>3-9 NOVEMBRE</h1><h2>ISAÏE 1</h2><h3>Cantique 3 et "
                                      "prière</h3><h2 class='teal'>JOYAUX</h2><p>Lecture</p>")}});
    const auto empty_spine = testepub::issue({});
    const auto contents = testepub::issue({{"a.xhtml", testepub::xhtml("<h1>Sommaire</h1>")}});
    // Holds the bytes by reference; the vectors it refers to are locals above that outlive the
    // loop.
    struct Case {
        const char* name;
        std::string_view pub;
        const std::vector<std::uint8_t>& bytes;
    };
    for (const Case& c : {Case{"study edition as a workbook", "mwb", study_edition},
                          Case{"no numbered part", "mwb", no_numbered_part},
                          Case{"empty spine, workbook", "mwb", empty_spine},
                          Case{"empty spine, study edition", "w", empty_spine},
                          Case{"contents page, workbook", "mwb", contents},
                          Case{"contents page, study edition", "w", contents}}) {
        // Each case is imported as issue 203401, so the expected message names
        // <pub>_F_203401.epub.
        auto n = import(c.pub, "203401", c.bytes);
        ASSERT_FALSE(n) << c.name << " gave " << *n;
        EXPECT_EQ(n.error().message,
                  "Aucune semaine trouvée dans " + std::string(c.pub) + "_F_203401.epub")
            << c.name;
    }
    EXPECT_EQ(updates_in(*rx), 0u);
    EXPECT_EQ(json(store->read_map("programs")), before);
    // Weeks read and already equal still count zero.
    EXPECT_EQ(import("mwb", "202511", workbook()).value_or(99), 0u);
}

TEST_F(ImportTest, SameWeekTwiceInOneIssueCountsBothKeepsLater) {
    // Two pages with the same heading, "3-9 NOVEMBRE".
    auto bytes = testepub::issue({{"w1.xhtml", week_doc("3-9 NOVEMBRE", "Premier")},
                                  {"w1b.xhtml", week_doc("3-9 NOVEMBRE", "Second")}});
    // Both pages count as written; the later page's content is what stays under 2025-11-03.
    EXPECT_EQ(import("mwb", "202511", bytes).value_or(99), 2u);
    EXPECT_EQ(program("2025-11-03")["midweek"]["parts"][0]["title"], "Second");
}

TEST_F(ImportTest, YjsReadsTheProgrammesAndSlotsFollowTheParts) {
    ASSERT_EQ(import("mwb", "202511", workbook()).value_or(0), 3u);
    // The store's whole encoded state is base64-encoded and loaded by the peer, which returns the
    // programs map as it read it.
    ydoc_test::Peer peer;
    json loaded = peer.call({{"op", "load"},
                             {"update", ydoc_test::b64(store->encode_state())},
                             {"names", {"programs"}}});
    json programs = loaded["maps"]["programs"];
    ASSERT_EQ(programs.size(), 3u);
    auto parsed = jw::parse::parse_workbook(workbook(), "202511").value();
    for (const auto& week : parsed) {
        const json& entry = programs[week.week_of];
        EXPECT_EQ(entry["weekOf"], week.week_of);
        EXPECT_EQ(entry["midweek"], jw::parse::to_json(week)) << week.week_of;
    }

    // The stored entry is read back as a week, and only its midweek part slots are collected
    // below.
    auto week = schedule::read_week(program("2025-11-03"));
    ASSERT_TRUE(week) << week.error();
    std::vector<std::string> keys;
    for (const auto& slot : schedule::week_slots(&*week, false)) {
        if (slot.meeting == "midweek" && slot.key.starts_with("mw.part.")) {
            keys.push_back(slot.key);
        }
    }
    // talk, gems, reading, a student talk (no assistant), the study and its reader.
    EXPECT_EQ(keys, (std::vector<std::string>{"mw.part.1", "mw.part.2", "mw.part.3", "mw.part.4",
                                              "mw.part.5", "mw.part.5.reader"}));
}

} // namespace
