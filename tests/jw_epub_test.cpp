/*
 * Tests epub_documents, which reads a zip archive, finds the package through
 * META-INF/container.xml or a default path, and returns the spine's documents as texts in order.
 * It also tests the workbook and study parsers built on top of it. Archives are built in memory
 * with testzip::Writer and the testepub helpers. Each case thus controls entry names, compression
 * method, CRC, declared size and raw bytes. HostileTest moves the working directory into a temp
 * folder, so any file written during parsing shows up there.
 */
#include "jw/parse/epub.hpp"
#include "jw/parse/study.hpp"
#include "jw/parse/workbook.hpp"

#include "docstore_temp_dir.hpp"
#include "epub_builder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace jw::parse;
using testzip::Entry;
using testzip::Method;

namespace {

// The single message for every refused archive, whatever the cause.
const std::string unreadable = "EPUB illisible";

// The documents as one text each, or the error text.
std::vector<std::string> read(const std::vector<std::uint8_t>& bytes) {
    // Flattens the result into one list so a case compares with one EXPECT_EQ. A refusal becomes a
    // one-element list prefixed with `ERR `.
    auto docs = epub_documents(bytes);
    if (!docs) {
        return {"ERR " + docs.error().message};
    }
    return *docs;
}

std::string manifest_item(const std::string& id, const std::string& href) {
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>";
}

// Builds a bare package with no namespaces or metadata, just enough for a manifest and a spine.
std::string opf(const std::string& manifest, const std::string& spine) {
    return "<package><manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>";
}

std::string itemref(const std::string& id) {
    return "<itemref idref=\"" + id + "\"/>";
}

struct ArchiveCase {
    std::string name;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
};

TEST(EpubDocuments, ArchiveCases) {
    const std::string container = testepub::container();
    // The cases read as rules. Without a container, OEBPS/content.opf is used, and with two
    // rootfiles the first one counts. Hrefs resolve against the package's folder. Cover, toc,
    // pagenav*, extracted-*, stocks and discover items are skipped, and so are unknown idrefs and
    // items without an href. A later duplicate id replaces the earlier one, and a repeated itemref
    // repeats its document. Entries with a bad CRC, a wrong declared size, non-UTF-8 text or
    // undecodable zstd are dropped, while the others are still read.
    const std::vector<ArchiveCase> cases = {
        {"no container, default package path",
         {{"OEBPS/content.opf", opf(manifest_item("a", "a.xhtml"), itemref("a"))},
          {"OEBPS/a.xhtml", "A"}},
         {"A"}},
        {"two package paths: the first counts",
         {{"META-INF/container.xml",
           "<rootfile full-path=\"one/p.opf\"/><rootfile full-path=\"two/p.opf\"/>"},
          {"one/p.opf", opf(manifest_item("a", "a.xhtml"), itemref("a"))},
          {"two/p.opf", opf(manifest_item("b", "b.xhtml"), itemref("b"))},
          {"one/a.xhtml", "ONE"},
          {"two/b.xhtml", "TWO"}},
         {"ONE"}},
        {"package at the root: bare hrefs",
         {{"META-INF/container.xml", testepub::container("content.opf")},
          {"content.opf", opf(manifest_item("a", "a.xhtml"), itemref("a"))},
          {"a.xhtml", "ROOT"},
          {"OEBPS/a.xhtml", "NOT THIS"}},
         {"ROOT"}},
        {"skipped hrefs, unknown idref, item without href, later id wins",
         {{"META-INF/container.xml", container},
          {"OEBPS/content.opf",
           opf(manifest_item("c", "Cover.xhtml") + manifest_item("t", "toc.xhtml") +
                   manifest_item("p", "pagenav12.xhtml") + manifest_item("e", "extracted-1.xhtml") +
                   manifest_item("s", "stocks.xhtml") + manifest_item("d", "discover.xhtml") +
                   "<item id=\"n\" media-type=\"x\"/>" + manifest_item("k", "old.xhtml") +
                   manifest_item("k", "kept.xhtml") + manifest_item("a", "a.xhtml"),
               itemref("c") + itemref("t") + itemref("p") + itemref("e") + itemref("s") +
                   itemref("d") + itemref("n") + itemref("missing") + itemref("k") + itemref("a") +
                   itemref("a"))},
          {"OEBPS/Cover.xhtml", "C"},
          {"OEBPS/toc.xhtml", "T"},
          {"OEBPS/pagenav12.xhtml", "P"},
          {"OEBPS/extracted-1.xhtml", "E"},
          {"OEBPS/stocks.xhtml", "S"},
          {"OEBPS/discover.xhtml", "D"},
          {"OEBPS/old.xhtml", "OLD"},
          {"OEBPS/kept.xhtml", "KEPT"},
          {"OEBPS/a.xhtml", "A"}},
         {"KEPT", "A", "A"}},
        {"../ is looked up literally",
         {{"META-INF/container.xml", container},
          {"OEBPS/content.opf",
           opf(manifest_item("a", "../Text/a.xhtml") + manifest_item("b", "../Text/b.xhtml"),
               itemref("a") + itemref("b"))},
          {"OEBPS/../Text/a.xhtml", "LITERAL"},
          {"Text/b.xhtml", "RESOLVED"}},
         {"LITERAL"}},
        {"bad CRC, size lies, non-UTF-8 and encrypted-looking entries are left out",
         {{"META-INF/container.xml", container},
          {"OEBPS/content.opf",
           opf(manifest_item("a", "a.xhtml") + manifest_item("b", "b.xhtml") +
                   manifest_item("c", "c.xhtml") + manifest_item("d", "d.xhtml") +
                   manifest_item("e", "e.xhtml") + manifest_item("f", "f.xhtml") +
                   manifest_item("g", "g.xhtml"),
               itemref("a") + itemref("b") + itemref("c") + itemref("d") + itemref("e") +
                   itemref("f") + itemref("g"))},
          {"OEBPS/a.xhtml", "BADCRC", Method::deflated, 0x12345678u},
          {"OEBPS/b.xhtml", "SHORT DECLARED", Method::deflated, std::nullopt, 3u},
          {"OEBPS/c.xhtml", "caf\xe9", Method::stored},
          {"OEBPS/d.xhtml", "GOOD"},
          {"OEBPS/e.xhtml", "BADZSTD", Method::zstd, std::nullopt, std::nullopt,
           std::string("\x28\xb5\x2f\xfd garbage")},
          {"OEBPS/f.xhtml", "ZSTD \u00e9t\u00e9", Method::zstd},
          {"OEBPS/g.xhtml", "BADCRCZSTD", Method::zstd, 1u}},
         {"GOOD", "ZSTD \u00e9t\u00e9"}},
        {"no documents at all", {{"META-INF/container.xml", container}}, {}},
        {"empty archive", {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh writer for each case keeps entries from leaking between archives.
        testzip::Writer zip;
        for (const auto& e : c.entries) {
            zip.add(e);
        }
        EXPECT_EQ(read(zip.finish()), c.expected) << c.name;
    }
}

TEST(EpubDocuments, NotAnArchive) {
    // Empty input, a PDF header, a truncated local header and 70,000 zero bytes must all give the
    // one refusal, never a crash.
    const std::vector<std::string> inputs = {"", "%PDF-1.7\n%%EOF\n", "PK\x03\x04 truncated",
                                             std::string(70000, '\0')};
    for (const auto& in : inputs) {
        EXPECT_EQ(read(std::vector<std::uint8_t>(in.begin(), in.end())),
                  std::vector<std::string>{"ERR " + unreadable})
            << in.substr(0, 10);
    }
}

TEST(EpubDocuments, EveryMethodReads) {
    // Bodies of 100,000 bytes make the deflated and zstd entries real compressed streams, not
    // trivial ones.
    auto bytes = testepub::issue({{"a.xhtml", "stored é", Method::stored},
                                  {"b.xhtml", std::string(100000, 'b'), Method::deflated},
                                  {"c.xhtml", std::string(100000, 'c'), Method::zstd}});
    auto docs = read(bytes);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0], "stored é");
    EXPECT_EQ(docs[1], std::string(100000, 'b'));
    EXPECT_EQ(docs[2], std::string(100000, 'c'));
}

// Hostile archives: each ends within the bounds, with "EPUB illisible" or a
// result without the hostile part, and writes no file anywhere.
class HostileTest : public TempDirTest {
  protected:
    // The working directory moves into dir/work. A relative path written by the parser would land
    // there, or for `../x` at dir/x, and expect_no_file would then see it.
    void SetUp() override {
        TempDirTest::SetUp();
        old_cwd = std::filesystem::current_path();
        std::filesystem::create_directories(dir / "work");
        std::filesystem::current_path(dir / "work");
    }
    // The old directory is restored before the base TearDown removes dir, so the process never
    // sits in a deleted folder.
    void TearDown() override {
        std::filesystem::current_path(old_cwd);
        TempDirTest::TearDown();
    }
    void expect_no_file() {
        EXPECT_TRUE(std::filesystem::is_empty(dir / "work"));
        EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    }
    std::filesystem::path old_cwd;
};

// The one valid week. Every case that is not refused must still yield it, with this first part
// title.
const std::string good_week = testepub::xhtml(
    "<h1>3-9 NOVEMBRE</h1><h2>R</h2><h3 class='teal'>1. Bonne partie</h3><p>(10 min)</p>");

std::vector<std::uint8_t> issue_with(const std::vector<Entry>& extra,
                                     const std::vector<std::string>& hrefs) {
    // The hrefs only add spine items to the package. Their bodies come from the entries in extra,
    // or are missing.
    std::vector<testepub::Doc> docs = {{"good.xhtml", good_week}};
    for (const auto& h : hrefs) {
        docs.push_back({h, ""});
    }
    testzip::Writer zip;
    zip.add("META-INF/container.xml", testepub::container());
    zip.add("OEBPS/content.opf", testepub::package(docs));
    zip.add("OEBPS/good.xhtml", good_week);
    for (const auto& e : extra) {
        zip.add(e);
    }
    return zip.finish();
}

TEST_F(HostileTest, Table) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool refused; // "EPUB illisible"; otherwise only the good week is read
    };
    std::vector<Case> cases;

    // 200 MiB of zeros deflated into a small body. The case expects the good week still to be
    // read, so only this entry may be given up.
    const std::string bomb = testzip::deflate_zeros(200u << 20);
    cases.push_back({"zip bomb of 200 MiB in one entry",
                     issue_with({{"OEBPS/bomb.xhtml", "", Method::deflated, 0u, 200u << 20, bomb}},
                                {"bomb.xhtml"}),
                     false});
    // Two entries declare 0xFFFFFFFE bytes. One really holds five bytes, and the other is the
    // bomb.
    cases.push_back(
        {"entry declaring 4 GiB",
         issue_with({{"OEBPS/big.xhtml", "small", Method::deflated, std::nullopt, 0xFFFFFFFEu},
                     {"OEBPS/bomb.xhtml", "", Method::deflated, 0u, 0xFFFFFFFEu, bomb}},
                    {"big.xhtml", "bomb.xhtml"}),
         false});
    {
        // Entries under the per-entry cap whose sum passes the overall cap.
        std::vector<Entry> entries;
        std::vector<std::string> hrefs;
        // Loops while i*each stays at or under the overall cap. With cap 10 and each 3, for
        // example, i runs 0 to 3 and makes 12 bytes. The sum therefore always passes the cap while
        // every entry stays under its own.
        const std::size_t each = max_entry_bytes - 1024;
        const std::string body = testzip::deflate_zeros(each);
        for (std::size_t i = 0; i * each <= max_decoded_bytes; ++i) {
            std::string href = "z" + std::to_string(i) + ".xhtml";
            // A correct CRC and size for the zeros, so each entry is valid on its own and only the
            // running total can trigger the refusal.
            entries.push_back({"OEBPS/" + href, "", Method::deflated,
                               testzip::crc_of(std::string(each, '\0')),
                               static_cast<std::uint32_t>(each), body});
            hrefs.push_back(href);
        }
        cases.push_back(
            {"many entries just under the entry cap", issue_with(entries, hrefs), true});
    }
    {
        // One entry named over and over by the spine is decoded once, but
        // the list it would give passes the bound.
        std::string page(1u << 20, 'a');
        // 40 spine references to one 1 MiB page would give 40 MiB of document text.
        std::vector<std::string> hrefs(40, "same.xhtml");
        cases.push_back({"one large entry named 40 times",
                         issue_with({{"OEBPS/same.xhtml", page}}, hrefs), true});
    }
    {
        // No container here, so the package is found at the default OEBPS path.
        std::string spine;
        for (int i = 0; i < 100000; ++i) {
            spine += "<itemref idref=\"a\"/>";
        }
        testzip::Writer zip;
        zip.add("OEBPS/content.opf", opf(manifest_item("a", "a.xhtml"), spine));
        zip.add("OEBPS/a.xhtml", good_week);
        cases.push_back({"100,000 itemrefs", zip.finish(), true});
    }
    {
        std::string nested;
        // 100,000 opening tags of 5 bytes make 500,000 bytes. The reserve covers them and the tail
        // in one allocation.
        nested.reserve(1200000);
        for (int i = 0; i < 100000; ++i) {
            nested += "<div>";
        }
        nested += "<h1>3-9 NOVEMBRE</h1><h3 class='teal'>1. Profonde</h3>";
        cases.push_back(
            {"100,000 nested div",
             issue_with({{"OEBPS/deep.xhtml", testepub::xhtml(nested)}}, {"deep.xhtml"}), false});
    }
    {
        // Unterminated tags repeated to 200,000 bytes each. The parse must end without refusal,
        // though it may find no weeks.
        std::string broken = "<itemref \"";
        std::string text;
        while (text.size() < 200000) {
            text += broken;
        }
        std::string items;
        while (items.size() < 200000) {
            items += "<item id=\"";
        }
        testzip::Writer zip;
        zip.add("OEBPS/content.opf", text + items);
        cases.push_back({"broken itemref and item tags", zip.finish(), false});
    }
    {
        testzip::Writer zip;
        zip.add("META-INF/container.xml", testepub::container("content.opf"));
        zip.add("content.opf", opf(manifest_item("a", "../x") + manifest_item("b", "/x") +
                                       manifest_item("g", "good.xhtml"),
                                   itemref("a") + itemref("b") + itemref("g")));
        zip.add("../x", "DOTDOT");
        zip.add("/x", "ROOT");
        zip.add("good.xhtml", good_week);
        auto bytes = zip.finish();
        // Entries named `../x` and `/x` are read as ordinary names: their texts come back as
        // documents, and expect_no_file then confirms nothing was written at those paths.
        auto docs = read(bytes);
        EXPECT_EQ(docs, (std::vector<std::string>{"DOTDOT", "ROOT", good_week}));
        cases.push_back({"entries ../x and /x", bytes, false});
    }
    {
        std::vector<Entry> entries;
        // max_entries entries plus the three from issue_with pass the entry count bound.
        for (std::size_t i = 0; i < max_entries; ++i) {
            entries.push_back({"e" + std::to_string(i), "", Method::stored});
        }
        cases.push_back({"more entries than the bound", issue_with(entries, {}), true});
    }

    for (const auto& c : cases) {
        auto weeks = parse_workbook(c.bytes, "202511");
        // Both parsers run on every case. For refused cases only the workbook's text is checked;
        // the study edition only has to fail.
        auto studies = parse_study_edition(c.bytes, "202511");
        if (c.refused) {
            ASSERT_FALSE(weeks) << c.name;
            EXPECT_EQ(weeks.error().message, unreadable) << c.name;
            EXPECT_FALSE(studies) << c.name;
        } else {
            ASSERT_TRUE(weeks) << c.name;
            for (const auto& w : *weeks) {
                EXPECT_EQ(w.parts.at(0).title, "Bonne partie") << c.name;
            }
        }
        expect_no_file();
    }
}

TEST_F(HostileTest, LongParagraphAndBrokenHtmlStillParse) {
    // 5 MiB with a space every 97 bytes from offset 50, giving one very long paragraph of
    // word-sized runs.
    std::string line(5u << 20, 'a');
    for (std::size_t i = 50; i < line.size(); i += 97) {
        line[i] = ' ';
    }
    std::string week = testepub::xhtml(
        "<h1>3-9 NOVEMBRE</h1><h2>R</h2><h3 class='teal'>1. P</h3><p>(3 min) " + line + "</p>");
    // Unclosed headings, stray closing tags and an unterminated attribute, to show the parser
    // tolerates broken markup.
    std::string broken =
        "<h1>10-16 NOVEMBRE<h2>R<table><td><h3 class=teal>1. Cassé<p>(4 min) x<li><div></span>"
        "</b><b><i></table><p class=\"unterminated";
    auto bytes = testepub::issue({{"long.xhtml", week}, {"broken.xhtml", broken}});
    auto weeks = parse_workbook(bytes, "202511");
    ASSERT_TRUE(weeks);
    ASSERT_GE(weeks->size(), 1u);
    EXPECT_EQ((*weeks)[0].parts.at(0).minutes, 3u);
    // The detail keeps the whole 5 MiB line, so a long paragraph is not cut short.
    EXPECT_EQ((*weeks)[0].parts.at(0).detail->size(), line.size());
    expect_no_file();
}

} // namespace
