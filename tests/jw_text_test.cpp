/*
 * Tests the text helpers under the parsers: white-space cleaning, the shared regular expressions,
 * number and issue-code extraction, Monday dating through month offsets, leaf-block selection, and
 * HtmlDoc's parsing within size bounds. Each table test runs its cases through one function and
 * prints the failing input with the assertion.
 */
#include "jw/parse/html.hpp"
#include "jw/parse/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jw::parse;

namespace {

struct CleanCase {
    std::string in, out;
};

// clean_text trims Unicode white space at both ends and folds each inner run into one ASCII space,
// no-break and narrow spaces included; U+200B is kept because it is not white space.
TEST(CleanText, Rules) {
    const std::vector<CleanCase> cases = {
        {"  a\u00a0\u00a0b \n c ", "a b c"},
        {" \t\n ", ""},
        {"", ""},
        {"a\u202fb", "a b"},        // narrow no-break space
        {"\u2003a b\u3000", "a b"}, // Unicode white space at the ends
        {"\u00a0x\u00a0", "x"},
        {"a\u200bb", "a\u200bb"}, // zero width space is no white space
        {"Cantique\u00a0160\u202f:", "Cantique 160 :"},
        {"\u0085a\u2028", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_text(c.in), c.out) << c.in;
    }
}

// The stray 0xFF byte becomes U+FFFD (EF BF BD) instead of vanishing, and the spaces around it
// still fold to one.
TEST(CleanText, InvalidUtf8IsRepairedNotDropped) {
    EXPECT_EQ(clean_text("a \xff  b"), "a \xef\xbf\xbd b");
}

// Invalid UTF-8 in the subject makes a match fail and leaves replace_all's input unchanged, while
// valid multibyte text such as "é" still matches.
TEST(Patterns, InvalidUtf8NeverMatches) {
    EXPECT_FALSE(DIGITS_RE().matches("12 \xff"));
    EXPECT_EQ(WHITESPACE_RE().replace_all("a  \xc3", " "), "a  \xc3");
    EXPECT_TRUE(DIGITS_RE().matches("12 \xc3\xa9"));
}

// first_number reads only the first run of digits. If that run overflows uint32 or is made of
// non-ASCII digits, the result is empty rather than a later number. 4294967295 is the largest
// value accepted, and leading zeros are dropped, so "007" gives 7.
TEST(FirstNumber, Table) {
    struct Case {
        std::string in;
        std::optional<std::uint32_t> out;
    };
    const std::vector<Case> cases = {
        {"Song 12 and 34", 12},
        {"no digits", std::nullopt},
        {"99999999999 then 5", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"\u0661\u0662 then 34", std::nullopt}, // Arabic-Indic digits come first
        {"x 007", 7},
        {"1er-7 DÉCEMBRE", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_number(c.in), c.out) << c.in;
    }
}

// issue_year_month reads the first four characters as the year and the next two as the month,
// counting characters, not bytes, so "abéd12" gives month 12. A year that is not all digits falls
// back to 2000, and a month that is not all digits falls back to 1. Months 0 and 99 pass
// unchecked, and characters past the sixth are ignored.
TEST(IssueYearMonth, Table) {
    struct Case {
        std::string in;
        std::int32_t year;
        std::uint32_t month;
    };
    const std::vector<Case> cases = {
        {"202701", 2027, 1},  {"20x701", 2000, 1},  {"2027xx", 2027, 1},  {"202600", 2026, 0},
        {"202612", 2026, 12}, {"202799", 2027, 99}, {"2027010", 2027, 1}, {"ab\u00e9d12", 2000, 12},
    };
    for (const auto& c : cases) {
        auto ym = issue_year_month(c.in);
        EXPECT_EQ(ym.year, c.year) << c.in;
        EXPECT_EQ(ym.month, c.month) << c.in;
    }
}

TEST(IssueYearMonthDeathTest, ShortIssueAborts) {
    EXPECT_DEATH(issue_year_month("20270"), "six characters");
}

// Each offset in the given array is added to the issue month in turn, and the first month where
// the day exists and falls on a Monday gives the YYYY-MM-DD result. Month 0 and month 13 roll into
// the neighbouring years. Days 0 and 40 exist in no month, so they give no date.
TEST(MondayOfWeek, Table) {
    struct Case {
        std::uint32_t day;
        std::int32_t year;
        std::uint32_t month;
        bool study;
        std::optional<std::string> out;
    };
    const std::vector<Case> cases = {
        {3, 2025, 11, false, "2025-11-03"},
        {29, 2025, 11, false, "2025-12-29"}, // 29 Nov is a Saturday, 29 Oct a Wednesday
        {1, 2025, 11, false, "2025-12-01"},
        {2, 2025, 11, false, std::nullopt},
        {10, 2025, 9, true, "2025-11-10"},
        {15, 2026, 12, true, "2027-02-15"},
        {0, 2025, 11, false, std::nullopt},
        {40, 2025, 11, false, std::nullopt},
        {31, 2026, 1, false, std::nullopt}, // Jan 31 Sat, Dec 31 Wed, Feb: none, Mar 31 Tue
        {29, 2026, 0, false, "2025-12-29"}, // month 0 is December of the year before
        {5, 2027, 12, false, std::nullopt}, // offset +1 runs into 2028
    };
    for (const auto& c : cases) {
        auto out = c.study ? monday_of_week(c.day, c.year, c.month, STUDY_MONTH_OFFSETS)
                           : monday_of_week(c.day, c.year, c.month, MIDWEEK_MONTH_OFFSETS);
        EXPECT_EQ(out, c.out) << c.day << " " << c.year << "-" << c.month;
    }
    EXPECT_EQ(monday_of_week(3, 2028, 1, MIDWEEK_MONTH_OFFSETS), "2028-01-03");
    EXPECT_EQ(monday_of_week(6, 2027, 12, MIDWEEK_MONTH_OFFSETS), "2027-12-06");
    // December's next month is January of the next year.
    EXPECT_EQ(monday_of_week(3, 2027, 12, std::array<std::int32_t, 1>{1}), "2028-01-03");
}

// Renders each leaf block as "tag:text", so one vector comparison checks both which elements were
// chosen and their flattened text.
std::vector<std::string> leaf_texts(const std::string& html) {
    auto doc = HtmlDoc::parse(html);
    EXPECT_TRUE(doc.has_value());
    std::vector<std::string> out;
    for (std::size_t i : leaf_blocks(*doc)) {
        out.push_back(doc->elements()[i].tag + ":" + std::string(doc->text(i)));
    }
    return out;
}

// From these cases, leaf_blocks keeps blocks that have no block child, which drops the div and its
// own text "w". It skips blocks, or blocks inside a block parent, whose class list holds footnote,
// groupExt, extScrpCite or gen-field, matched case by case. It also passes over h5, and comments
// add no text.
TEST(LeafBlocks, LeafAndNoteTests) {
    struct Case {
        std::string html;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"<div>w<p>a</p></div>", {"p:a"}},
        {"<p class='x footnote'>a</p><p>b</p>", {"p:b"}},
        {"<div class='groupExt'><p>a</p></div><p>b</p>", {"p:b"}},
        {"<aside class='footnote'><p>a</p></aside>", {"p:a"}},
        {"<p class='Footnote'>a</p>", {"p:a"}},
        {"<li class='extScrpCite'>a</li><li><span class='footnote'>b</span></li>", {"li:b"}},
        {"<h1>A<span>B</span></h1><h3>c</h3><h4>d</h4><h5>e</h5>", {"h1:AB", "h3:c", "h4:d"}},
        {"<div><div><div>deep</div></div></div>", {"div:deep"}},
        {"<div class='gen-field'><span>a</span></div>", {}},
        // A note class on a parent that is no block tag does not count.
        {"<section class='footnote'><div>a</div></section>", {"div:a"}},
        {"<p>x<!-- c -->y</p>", {"p:xy"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leaf_texts(c.html), c.out) << c.html;
    }
}

// text() joins all descendant text with no separator and leaves comments out. prev_sibling skips
// text and comment nodes, so the h2's previous sibling is the p.
TEST(HtmlDoc, ElementTextAndSiblings) {
    auto doc = HtmlDoc::parse("<body><p id=a>Cantique 1</p>text<!--c--><h2>B</h2></body>");
    ASSERT_TRUE(doc);
    auto h2 = doc->select({"h2"});
    ASSERT_EQ(h2.size(), 1u);
    auto prev = doc->elements()[h2[0]].prev_sibling;
    ASSERT_NE(prev, HtmlDoc::npos);
    EXPECT_EQ(doc->text(prev), "Cantique 1");
    EXPECT_EQ(doc->text(doc->select({"body"})[0]), "Cantique 1textB");
}

// html_within_bounds checks the raw markup against max_html_depth and max_html_tags before
// parsing. Depth counts only elements still open, following the HTML rules for quotes, comments,
// raw-text elements such as title, and end tags.
TEST(HtmlBounds, DepthAndTags) {
    auto nested = [](std::size_t n, std::string_view open, std::string_view close) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s += open;
        }
        for (std::size_t i = 0; i < n; ++i) {
            s += close;
        }
        return s;
    };
    // A hundred nested divs stay inside the depth limit, while one more than max_html_depth does
    // not.
    EXPECT_TRUE(html_within_bounds(nested(100, "<div>", "</div>")));
    EXPECT_FALSE(html_within_bounds(nested(max_html_depth + 1, "<div>", "</div>")));
    // Closed siblings never add depth, unclosed void elements neither.
    std::string flat;
    for (int i = 0; i < 5000; ++i) {
        flat += "<p class=\"a\">x<br/><img src=\"i\"></p>";
    }
    EXPECT_TRUE(html_within_bounds(flat));
    // An end tag inside a quoted attribute or a comment is no end tag.
    EXPECT_FALSE(html_within_bounds(nested(max_html_depth + 1, "<div title=\"></div>\">", "")));
    EXPECT_FALSE(html_within_bounds(nested(max_html_depth + 1, "<div><!-- </div> -->", "")));
    EXPECT_FALSE(html_within_bounds(nested(max_html_depth + 1, "<div><title></div></title>", "")));
    // An end tag does not close through a special element of another name.
    EXPECT_FALSE(html_within_bounds(nested(max_html_depth, "<span><div></span>", "")));
    EXPECT_TRUE(html_within_bounds(nested(max_html_depth, "<div><span></div>", "")));
    // Formatting elements the parser may reopen count too.
    EXPECT_FALSE(html_within_bounds(nested(max_html_depth + 1, "<div><b class=x></div>", "")));
    // Self-closing tags inside SVG open nothing.
    std::string svg = "<svg>";
    for (int i = 0; i < 2000; ++i) {
        svg += "<path d=\"M0\"/>";
    }
    EXPECT_TRUE(html_within_bounds(svg + "</svg>"));
    std::string many;
    for (std::size_t i = 0; i <= max_html_tags; ++i) {
        many += "<br>";
    }
    // One tag more than max_html_tags fails even though br never nests.
    EXPECT_FALSE(html_within_bounds(many));
    std::string ends;
    for (std::size_t i = 0; i <= max_html_tags; ++i) {
        ends += "</x>";
    }
    // End tags count toward the tag limit too, even when they close nothing.
    EXPECT_FALSE(html_within_bounds(ends));
    // HtmlDoc::parse itself refuses a document nested 100000 deep, so the bounds hold on that path
    // as well.
    EXPECT_FALSE(HtmlDoc::parse(nested(100000, "<div>", "</div>")).has_value());
}

} // namespace
