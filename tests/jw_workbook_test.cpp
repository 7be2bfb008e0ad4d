/*
 * Tests the midweek workbook parser end to end. parse_workbook opens EPUB bytes, and
 * parse_midweek_documents takes XHTML documents; in these tests each document yields at most one
 * WorkbookWeek, found by a week heading in an h1. The issue code sets which months a printed day
 * is tried in when the week's Monday is sought. Weeks are compared as whole JSON values through
 * to_json, which leaves out week_of, so week_of is checked separately.
 */
#include "jw/parse/epub.hpp"
#include "jw/parse/workbook.hpp"

#include "epub_builder.hpp"
#include "fixture_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

using namespace jw::parse;
using nlohmann::json;

namespace {

std::string fixture(const std::string& name) {
    return fixture_file("jw/" + name);
}

// Expected JSON for the first fixture week. Part 5 is marked male-only, while part 7, whose detail
// names a talk only late in its text, carries no maleOnly key.
const json week1 = json::parse(R"js({
  "label": "3-9 NOVEMBRE", "bibleReading": "ISAÏE 58-59", "songs": [160, 45, 52],
  "source": "mwb_202511",
  "parts": [
    {"n": 1, "section": "treasures", "kind": "talk", "title": "« Titre du discours »", "minutes": 10,
     "detail": "Texte du discours. note"},
    {"n": 2, "section": "treasures", "kind": "gems", "title": "Perles spirituelles", "minutes": 10,
     "detail": "Is 58:6 — Que nous apprend ce verset ?"},
    {"n": 3, "section": "treasures", "kind": "reading", "title": "Lecture de la Bible", "minutes": 4,
     "detail": "Is 58:1-14 (th leçon 10)"},
    {"n": 4, "section": "apply", "kind": "student", "title": "Engage la conversation", "minutes": 3,
     "detail": "De maison en maison. Engage la conversation."},
    {"n": 5, "section": "apply", "kind": "student", "title": "Discours", "minutes": 5,
     "detail": "th leçon 3.", "maleOnly": true},
    {"n": 6, "section": "apply", "kind": "discussion", "title": "Explique tes croyances", "minutes": 5,
     "detail": "Discussion. Fais participer l’auditoire."},
    {"n": 7, "section": "apply", "kind": "student", "title": "Fais des disciples", "minutes": 4,
     "detail": "Une démonstration qui ne dit le mot qu’après quarante caractères : discours."},
    {"n": 8, "section": "living", "kind": "living", "title": "Besoins de l’assemblée", "minutes": 15},
    {"n": 9, "section": "living", "kind": "cbs", "title": "Étude biblique de l’assemblée", "minutes": 30,
     "detail": "lfb histoire 1"}
  ]})js");

// A week whose label spans two years: missing durations read as 0 minutes, a part number can read
// 0, and an absent middle song is 0.
const json week2 = json::parse(R"js({
  "label": "29 DÉCEMBRE–4 JANVIER", "bibleReading": "ИСАИЯ 62-64", "songs": [7, 0, 52],
  "source": "mwb_202511",
  "parts": [
    {"n": 1, "section": "treasures", "kind": "talk", "title": "Premier", "minutes": 10},
    {"n": 2, "section": "treasures", "kind": "gems", "title": "Deuxième", "minutes": 0},
    {"n": 3, "section": "treasures", "kind": "reading", "title": "Troisième", "minutes": 0},
    {"n": 4, "section": "treasures", "kind": "living", "title": "Quatrième", "minutes": 0},
    {"n": 0, "section": "apply", "kind": "discussion", "title": "Разговор", "minutes": 0,
     "detail": "Обсуждение с аудиторией."},
    {"n": 6, "section": "apply", "kind": "student", "title": "Речь", "minutes": 0,
     "detail": "Без длительности", "maleOnly": true},
    {"n": 7, "section": "living", "kind": "living", "title": "Partie vivante", "minutes": 20},
    {"n": 8, "section": "living", "kind": "cbs", "title": "Autre partie", "minutes": 30},
    {"n": 9, "section": "living", "kind": "living", "title": "Encore", "minutes": 30}
  ]})js");

// "1er-7 DÉCEMBRE" gives day 1, which is a Monday in December 2025, the month after the 202511
// issue.
const json week3 = json::parse(R"js({
  "label": "1er-7 DÉCEMBRE", "bibleReading": "ISAÏE 60-61", "songs": [5, 77, 0],
  "source": "mwb_202511",
  "parts": [
    {"n": 1, "section": "treasures", "kind": "talk", "title": "Partie avec sa propre classe",
     "minutes": 5, "detail": "Exposé (5 min) : thème"},
    {"n": 2, "section": "living", "kind": "cbs", "title": "Bible study", "minutes": 15},
    {"n": 3, "section": "living", "kind": "living", "title": "Autre", "minutes": 30}
  ]})js");

// The bibleReading field holds whatever text the fixture puts in that place, here a section title,
// and the week has a single part numbered 2.
const json week_other = json::parse(R"js({
  "label": "10-16 NOVEMBRE", "bibleReading": "JOYAUX DE LA PAROLE DE DIEU", "songs": [1, 0, 0],
  "source": "mwb_202511",
  "parts": [{"n": 2, "section": "treasures", "kind": "talk", "title": "Discours", "minutes": 10}]})js");

// Nine documents go in and five weeks come out. The raw toc, the summary and no_parts give no
// week; no_monday gives none because 2 November 2025 is a Sunday. w1b is kept as a second week for
// 3 November; weeks for the same date are not merged.
TEST(Workbook, FixtureIssueAsWholeValues) {
    using testzip::Method;
    std::vector<testepub::Doc> docs = {
        {"toc.xhtml", "<h1>3-9 NOVEMBRE</h1><h3 class='teal'>1. Dans la table</h3>"},
        {"w1.xhtml", fixture("mwb_week1.xhtml"), Method::stored},
        {"sommaire.xhtml", testepub::xhtml("<h1>Sommaire</h1><h3 class='teal'>1. x</h3>")},
        {"w2.xhtml", fixture("mwb_week2.xhtml"), Method::zstd},
        {"w3.xhtml", fixture("mwb_week3.xhtml"), Method::deflated},
        {"no_monday.xhtml",
         testepub::xhtml("<h1>2-8 NOVEMBRE</h1><h2>X</h2><h3 class='teal'>1. Partie</h3>")},
        {"no_parts.xhtml",
         testepub::xhtml("<h1>17-23 NOVEMBRE</h1><h2>ISAÏE</h2><h3>Cantique 1</h3>"
                         "<h2 class='teal'>JOYAUX</h2><p>(10 min)</p>")},
        {"w4.xhtml", fixture("mwb_other.xhtml"), Method::zstd},
        // The same week again, behind an empty first heading.
        {"w1b.xhtml", testepub::xhtml("<h1> </h1><h1>3-9 NOVEMBRE</h1><h2>R</h2>"
                                      "<h3 class='teal'>1. Seul</h3>")},
    };
    auto weeks = parse_workbook(testepub::issue(docs), "202511");
    ASSERT_TRUE(weeks) << weeks.error().message;
    // Weeks follow document order, not date order, so 2025-12-29 comes before 2025-12-01.
    ASSERT_EQ(weeks->size(), 5u);
    EXPECT_EQ((*weeks)[0].week_of, "2025-11-03");
    EXPECT_EQ(to_json((*weeks)[0]), week1);
    EXPECT_EQ((*weeks)[1].week_of, "2025-12-29");
    EXPECT_EQ(to_json((*weeks)[1]), week2);
    EXPECT_EQ((*weeks)[2].week_of, "2025-12-01");
    EXPECT_EQ(to_json((*weeks)[2]), week3);
    EXPECT_EQ((*weeks)[3].week_of, "2025-11-10");
    EXPECT_EQ(to_json((*weeks)[3]), week_other);
    EXPECT_EQ((*weeks)[4].week_of, "2025-11-03");
    EXPECT_EQ((*weeks)[4].label, "3-9 NOVEMBRE");
    // The fallback takes the week heading just before the reading for a song.
    EXPECT_EQ((*weeks)[4].songs, (std::array<std::uint32_t, 3>{3, 0, 0}));
}

// The fixture's first week under another heading.
std::string week1_headed(const std::string& heading) {
    // Replaces the first copy of the fixture heading. If it is missing, EXPECT_NE flags it and the
    // fixture comes back unchanged.
    std::string html = fixture("mwb_week1.xhtml");
    const std::string old = ">3-9 NOVEMBRE</h1>";
    const auto at = html.find(old);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? html : html.replace(at, old.size(), ">" + heading + "</h1>");
}

// The weeks of an April 2027 issue made of the fixture's first week under each heading.
std::vector<WorkbookWeek> april_issue(const std::vector<std::string>& headings) {
    // Each heading becomes its own document in a 202704 issue. A failed parse gives an empty list,
    // which makes the callers' size checks fail.
    std::vector<testepub::Doc> docs;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        docs.push_back({"w" + std::to_string(i) + ".xhtml", week1_headed(headings[i])});
    }
    auto weeks = parse_workbook(testepub::issue(docs), "202704");
    EXPECT_TRUE(weeks);
    return weeks ? *weeks : std::vector<WorkbookWeek>{};
}

// Month-first headings must give the same weeks as day-first ones in each language's punctuation,
// and each label is kept as printed. In "MARCH 29 – APRIL 4", day 29 is taken in March, the issue
// month minus one, because 29 April 2027 is a Thursday.
TEST(Workbook, MonthFirstHeadingsGiveTheWeeksOfDayFirstOnes) {
    struct Case {
        std::string within_month_first, within_day_first; // the week of 5 April
        std::string across_month_first, across_day_first; // the week of 29 March
    };
    const std::vector<Case> cases = {
        {"APRIL 5-11", "5-11 APRIL", "MARCH 29 – APRIL 4", "29 MARCH – 4 APRIL"},
        {"April 5-11", "5-11 April", "March 29-April 4", "29 March-4 April"},
        {"AVRIL 5-11", "5-11 AVRIL", "MARS 29–AVRIL 4", "29 MARS–4 AVRIL"},
        {"ABRIL 5-11", "5-11 DE ABRIL", "MARZO 29 - ABRIL 4", "29 DE MARZO - 4 DE ABRIL"},
        {"ABRIL 5 – 11", "5 – 11 DE ABRIL", "MARÇO 29 – ABRIL 4", "29 DE MARÇO – 4 DE ABRIL"},
        {"APRIL 5.–11.", "5.–11. APRIL", "MÄRZ 29. – APRIL 4.", "29. MÄRZ – 4. APRIL"},
    };
    for (const Case& c : cases) {
        auto month_first = april_issue({c.within_month_first, c.across_month_first});
        auto day_first = april_issue({c.within_day_first, c.across_day_first});
        ASSERT_EQ(day_first.size(), 2u) << c.within_day_first;
        ASSERT_EQ(month_first.size(), 2u) << c.within_month_first;
        EXPECT_EQ(month_first[0].week_of, "2027-04-05") << c.within_month_first;
        EXPECT_EQ(month_first[1].week_of, "2027-03-29") << c.across_month_first;
        EXPECT_EQ(month_first[0].label, c.within_month_first);
        EXPECT_EQ(month_first[1].label, c.across_month_first);
        // With the label erased, the month-first and day-first weeks must be equal, and their
        // parts must match week1's. The heading form therefore changes nothing else.
        for (std::size_t i = 0; i < 2; ++i) {
            json got = to_json(month_first[i]);
            json want = to_json(day_first[i]);
            got.erase("label");
            want.erase("label");
            EXPECT_EQ(got, want) << month_first[i].label;
            EXPECT_EQ(got["parts"], week1["parts"]) << month_first[i].label;
        }
    }
}

TEST(Workbook, EveryMonthNameBeginsAWeekHeading) {
    // The month names as printed, January to December, in each language.
    const std::vector<std::array<std::string, 12>> names = {
        {"JANVIER", "FÉVRIER", "MARS", "AVRIL", "MAI", "JUIN", "JUILLET", "AOÛT", "SEPTEMBRE",
         "OCTOBRE", "NOVEMBRE", "DÉCEMBRE"},
        {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER",
         "OCTOBER", "NOVEMBER", "DECEMBER"},
        {"ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO", "JULIO", "AGOSTO", "SEPTIEMBRE",
         "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"},
        {"JANEIRO", "FEVEREIRO", "MARÇO", "ABRIL", "MAIO", "JUNHO", "JULHO", "AGOSTO", "SETEMBRO",
         "OUTUBRO", "NOVEMBRO", "DEZEMBRO"},
        {"JANUAR", "FEBRUAR", "MÄRZ", "APRIL", "MAI", "JUNI", "JULI", "AUGUST", "SEPTEMBER",
         "OKTOBER", "NOVEMBER", "DEZEMBER"},
    };
    // The first Monday of each month of 2027.
    const std::array<int, 12> monday = {4, 1, 1, 5, 3, 7, 5, 2, 6, 4, 1, 6};
    // For each month, a heading such as "JANVIER 4-10" sits in that month's own issue, so each
    // month name must be recognised with accents, ç and ä included. An issue code is six
    // characters plus the terminator, which fits the 8-byte buffer.
    for (const auto& language : names) {
        for (int m = 0; m < 12; ++m) {
            const int d = monday[m];
            const std::string heading =
                language[m] + " " + std::to_string(d) + "-" + std::to_string(d + 6);
            char issue[8], want[16];
            std::snprintf(issue, sizeof issue, "2027%02d", m + 1);
            std::snprintf(want, sizeof want, "2027-%02d-%02d", m + 1, d);
            auto weeks = parse_midweek_documents(
                {testepub::xhtml("<h1>" + heading + "</h1><h2>R</h2><h3 class='teal'>1. P</h3>")},
                issue);
            ASSERT_EQ(weeks.size(), 1u) << heading;
            EXPECT_EQ(weeks[0].week_of, want) << heading;
            EXPECT_EQ(weeks[0].label, heading);
        }
    }
}

TEST(Workbook, HeadingsThatAreNoWeekStayIgnored) {
    const std::string body = "<h2>R</h2><h3 class='teal'>1. P</h3>";
    // Nothing in these documents is a week heading.
    const std::vector<std::string> none = {
        "<h1>AVRIL 2027</h1>",
        "<h1>Cantique 5</h1>",
        "<h1>Le 5 avril</h1>",
        "<h1>Semaine du 5 avril</h1>",
        "<h1>Programme d’avril 5-11</h1>",
        "<h1>MAYBE 5-11</h1>",
        "<h1>MARSEILLE 5</h1>",
        "<h1>APRIL</h1><p>5-11</p>",
        "<h2>APRIL 5-11</h2>",
        "<p>APRIL 5-11</p>",
        "<div>APRIL 5-11</div>",
        // A month-first heading whose day is no Monday of the issue's months.
        "<h1>APRIL 6-12</h1>",
        // A day-first heading stays the week's heading even when it gives no week.
        "<h1>6-12 APRIL</h1><h1>APRIL 5-11</h1>",
    };
    // Each entry must give no week: bare month names, words that begin like a month name, days
    // outside an h1, or a month-first day that is no Monday. The last entry shows that a day-first
    // heading which gives no week still blocks the later month-first one.
    for (const std::string& head : none) {
        EXPECT_TRUE(parse_midweek_documents({testepub::xhtml(head + body)}, "202704").empty())
            << head;
    }
    // A day-first heading wins over a month-first one met before it.
    auto weeks = parse_midweek_documents(
        {testepub::xhtml("<h1>APRIL 12-18</h1><h1>5-11 APRIL</h1>" + body)}, "202704");
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].week_of, "2027-04-05");
    EXPECT_EQ(weeks[0].label, "5-11 APRIL");
    // The first month-first heading is the week's when no day-first one is there.
    weeks = parse_midweek_documents(
        {testepub::xhtml("<h1>Sommaire</h1><h1>APRIL 12-18</h1><h1>APRIL 5-11</h1>" + body)},
        "202704");
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].week_of, "2027-04-12");
}

TEST(Workbook, NotAnEpub) {
    // PDF bytes are refused with the same message that the study parser gives.
    std::string pdf = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";
    auto weeks = parse_workbook(
        std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), "202511");
    ASSERT_FALSE(weeks);
    EXPECT_EQ(weeks.error().message, "EPUB illisible");
}

// Songs of one small week, given what comes around the Bible reading.
std::array<std::uint32_t, 3> songs_of(const std::string& body) {
    // The body sits between the week heading and one teal part. When no week comes out, 99s are
    // returned so that the song comparison fails visibly.
    auto weeks = parse_midweek_documents(
        {testepub::xhtml("<h1>3-9 NOVEMBRE</h1>" + body + "<h3 class='teal'>1. P</h3>")}, "202511");
    EXPECT_EQ(weeks.size(), 1u) << body;
    return weeks.empty() ? std::array<std::uint32_t, 3>{99, 99, 99} : weeks[0].songs;
}

TEST(Workbook, OpeningSongFallback) {
    struct Case {
        std::string body;
        std::uint32_t opening;
    };
    // The pattern allows 40 characters before the digits, the space included.
    const std::string long_words(40, 'x');
    // The search walks back from the h2 over at most three preceding element siblings: the span is
    // found with two i elements in between but not with three. Text and comments in between are
    // passed over.
    const std::vector<Case> cases = {
        {"<div><span>Cantique 160</span> texte <!-- c --> <h2>LECTURE</h2></div>", 160},
        {"<div><span>" + long_words + " 12</span><h2>LECTURE</h2></div>", 0},
        {"<div><span>" + std::string(39, 'x') + " 12</span><h2>LECTURE</h2></div>", 12},
        {"<div><span>C 5</span><i>a</i><i>b</i><i>c</i><h2>LECTURE</h2></div>", 0},
        {"<div><span>C 5</span><i>a</i><i>b</i><h2>LECTURE</h2></div>", 5},
        // Four digits are no song; the nearest matching element ends the search.
        {"<div><span>C 8</span><span>Cantique 1234</span><h2>LECTURE</h2></div>", 8},
        {"<div><span>C 8</span><span>Cantique 9</span><h2>LECTURE</h2></div>", 9},
        // Arabic-Indic digits match the pattern but are no number.
        {"<div><span>C 8</span><span>Cantique \u0664</span><h2>LECTURE</h2></div>", 0},
        // Only the first h2 with the reading's text is looked at.
        {"<div><h2>LECTURE</h2></div><div><span>C 3</span><h2>LECTURE</h2></div>", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(songs_of(c.body)[0], c.opening) << c.body;
    }
}

TEST(Workbook, PartHeadingBeforeAnySectionGivesPendingSong) {
    // An h3 that comes before any section class is no part; its number becomes the opening song,
    // so only the teal h3 is a part, with n 1.
    auto weeks = parse_midweek_documents(
        {testepub::xhtml("<h1>3-9 NOVEMBRE</h1><h2>R</h2><h3>12. Pas une partie</h3>"
                         "<h3 class='teal'>1. P</h3>")},
        "202511");
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].songs[0], 12u);
    ASSERT_EQ(weeks[0].parts.size(), 1u);
    EXPECT_EQ(weeks[0].parts[0].n, 1u);
}

TEST(Workbook, OverLongPartNumberReadsZero) {
    // A part number and a duration that overflow uint32 both read 0, and the detail keeps only the
    // text after the parenthesised duration.
    auto weeks = parse_midweek_documents(
        {testepub::xhtml("<h1>3-9 NOVEMBRE</h1><h2>R</h2>"
                         "<h3 class='gold'>99999999999. Longue</h3><p>(4294967296 min) x</p>")},
        "202511");
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].parts[0].n, 0u);
    EXPECT_EQ(weeks[0].parts[0].minutes, 0u);
    EXPECT_EQ(weeks[0].parts[0].detail, "x");
}

TEST(Workbook, SectionClassComesOnlyFromParagraphsDivsAndH2) {
    // The teal h2 opens treasures and the maroon div opens living. The gold li and the maroon h4
    // change nothing, so part B stays in treasures as its gems part.
    auto weeks = parse_midweek_documents(
        {testepub::xhtml("<h1>3-9 NOVEMBRE</h1><h2>R</h2><h2 class='teal'>JOYAUX</h2>"
                         "<h3>1. A</h3><p>(10 min)</p><p>(2 min) Seconde durée</p>"
                         "<ul><li class='gold'>pas une section</li></ul>"
                         "<h4 class='maroon'>pas une section non plus</h4>"
                         "<h3>2. B</h3><div class='maroon'>VIE</div><h3>3. C</h3>")},
        "202511");
    ASSERT_EQ(weeks.size(), 1u);
    const auto& parts = weeks[0].parts;
    ASSERT_EQ(parts.size(), 3u);
    // The later duration only fills the empty detail, with its whole text.
    EXPECT_EQ(parts[0].minutes, 10u);
    EXPECT_EQ(parts[0].detail, "(2 min) Seconde durée");
    EXPECT_EQ(parts[1].section, Section::treasures);
    EXPECT_EQ(parts[1].kind, PartKind::gems);
    EXPECT_EQ(parts[2].section, Section::living);
    EXPECT_EQ(parts[2].kind, PartKind::living);
}

TEST(Workbook, TwoDocumentsOfOneWeekGiveTwoWeeks) {
    // Two identical documents give two equal weeks; nothing merges duplicates.
    std::string doc = testepub::xhtml("<h1>3-9 NOVEMBRE</h1><h3 class='teal'>1. P</h3>");
    auto weeks = parse_midweek_documents({doc, doc}, "202511");
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0], weeks[1]);
}

} // namespace
