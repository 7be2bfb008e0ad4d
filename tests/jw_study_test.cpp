/*
 * Tests the study-edition parser, which turns the articles of an issue into StudyWeek records: a
 * Monday date, a title and an optional song number. parse_study_edition takes EPUB bytes and an
 * issue code such as "202509", and it fails with a message on bytes it cannot read.
 * parse_study_documents takes extracted XHTML documents and drops any document it cannot date. The
 * issue code sets the month a printed day is tried in when the Monday is found.
 */
#include "jw/parse/study.hpp"

#include "epub_builder.hpp"
#include "fixture_file.hpp"

#include <gtest/gtest.h>

using namespace jw::parse;

namespace {

std::string fixture(const std::string& name) {
    return fixture_file("jw/" + name);
}

TEST(Study, FixtureIssue) {
    // The issue mixes compression methods. toc.xhtml and s1.xhtml hold the same fixture, yet only
    // one week from it is expected, and the introduction gives none.
    auto bytes =
        testepub::issue({{"toc.xhtml", fixture("study_w1.xhtml")},
                         {"s1.xhtml", fixture("study_w1.xhtml"), testzip::Method::zstd},
                         {"intro.xhtml", testepub::xhtml("<h1>Introduction</h1><p>2025</p>")},
                         {"s2.xhtml", fixture("study_w2.xhtml")}});
    auto weeks = parse_study_edition(bytes, "202509");
    ASSERT_TRUE(weeks) << weeks.error().message;
    const std::vector<StudyWeek> expected = {
        {"2025-11-10", "Comment rester heureux", 12u},
        {"2025-11-17", "Un autre titre", 134u},
    };
    EXPECT_EQ(*weeks, expected);
}

TEST(Study, DocumentCases) {
    struct Case {
        std::string name;
        std::string issue;
        std::string body;
        std::optional<StudyWeek> week;
    };
    // The date is read from an element with the du-bgColor--x class; the same text in a plain div
    // gives no week.
    const std::string date = "<div class='du-bgColor--x'>15-21 FÉVRIER 2027</div>";
    // Each case is one document, and a present week means exactly one result. For issue 202612,
    // day 15 is a Monday in February 2027, which is the issue month plus two. For day 18, February
    // 2027 is a Thursday, so January 2027, the issue month plus one, is taken. Only the first date
    // block is read, and its first number is taken as the day. "ÉTUDE 40" therefore gives day 40
    // and no week.
    const std::vector<Case> cases = {
        {"two months after", "202612", date + "<h1>T</h1>", StudyWeek{"2027-02-15", "T", {}}},
        {"one month after when two give no Monday", "202612",
         "<p class='du-bgColor--x'>18 JANVIER 2027</p><h1>T</h1>",
         StudyWeek{"2027-01-18", "T", {}}},
        {"no date block class", "202612", "<div>15 FÉVRIER 2027</div><h1>T</h1>", std::nullopt},
        {"date block without a year", "202612",
         "<div class='du-bgColor--x'>15 FÉVRIER</div><h1>T</h1>", std::nullopt},
        {"article number before the dates", "202509",
         "<div class='du-bgColor--x'><p>ÉTUDE 40</p>\n<p>10-16 NOVEMBRE 2025</p></div><h1>T</h1>",
         std::nullopt},
        {"only the first date block counts", "202509",
         "<div class='du-bgColor--x'>ÉTUDE 40 2025</div>"
         "<div class='du-bgColor--x'>10-16 NOVEMBRE 2025</div><h1>T</h1>",
         std::nullopt},
        {"no h1", "202612", date + "<h2>T</h2>", std::nullopt},
        {"empty h1", "202612", date + "<h1> </h1>", StudyWeek{"2027-02-15", "", {}}},
        {"song block without digits is passed over", "202612",
         date + "<h1>T</h1><p class='textSubdued'>CANTIQUE</p><div class='x textSubdued'>CANTIQUE "
                "\u00a012</div>",
         StudyWeek{"2027-02-15", "T", 12u}},
        {"song too large is absent", "202612",
         date + "<h1>T</h1><p class='textSubdued'>99999999999</p><p class='textSubdued'>5</p>",
         StudyWeek{"2027-02-15", "T", {}}},
        {"song with Arabic-Indic digits is absent", "202612",
         date + "<h1>T</h1><p class='textSubdued'>\u0661\u0662</p>",
         StudyWeek{"2027-02-15", "T", {}}},
        {"class test is case-sensitive", "202612", date + "<h1>T</h1><p class='textsubdued'>12</p>",
         StudyWeek{"2027-02-15", "T", {}}},
    };
    // Song cases: the first textSubdued element with ASCII digits gives the song, and the class is
    // matched case by case. A number that overflows or is made of non-ASCII digits leaves the song
    // absent instead of moving on to a later block.
    for (const auto& c : cases) {
        auto weeks = parse_study_documents({testepub::xhtml(c.body)}, c.issue);
        if (c.week) {
            ASSERT_EQ(weeks.size(), 1u) << c.name;
            EXPECT_EQ(weeks[0], *c.week) << c.name;
        } else {
            EXPECT_TRUE(weeks.empty()) << c.name;
        }
    }
}

TEST(Study, NotAnEpub) {
    std::vector<std::uint8_t> bytes{'n', 'o'};
    auto weeks = parse_study_edition(bytes, "202509");
    ASSERT_FALSE(weeks);
    // The message for bytes that are no archive is fixed text, and it is compared exactly.
    EXPECT_EQ(weeks.error().message, "EPUB illisible");
}

} // namespace
