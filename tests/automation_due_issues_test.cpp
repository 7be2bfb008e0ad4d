/*
 * Tests `due_issues`, which, given a year, a month and a count of months ahead, lists the workbook
 * and study issues due, in order, each with a French label for the weeks it covers. It also checks
 * that the months-ahead count is capped, that `push_unique_issue` skips an issue already listed,
 * and that `check_formats` orders and dedupes the configured formats.
 */
#include "automation/due_issues.hpp"

#include <gtest/gtest.h>

using namespace automation;

// In these cases a workbook issue covers its own month and the next, and a study issue covers the
// month two after its code. With zero months ahead, only the current workbook and study issues are
// listed.
TEST(DueIssues, Table) {
    struct Case {
        int year, month;
        std::uint32_t ahead;
        std::vector<DueIssue> expected;
    } cases[] = {
        {2026,
         12,
         2,
         {{"mwb", "202611", "Semaine · nov. 2026 – déc. 2026"},
          {"w", "202610", "Week-end · études de déc. 2026"},
          {"mwb", "202701", "Semaine · janv. 2027 – févr. 2027"},
          {"w", "202611", "Week-end · études de janv. 2027"},
          {"w", "202612", "Week-end · études de févr. 2027"}}},
        {2026,
         11,
         2,
         {{"mwb", "202611", "Semaine · nov. 2026 – déc. 2026"},
          {"w", "202609", "Week-end · études de nov. 2026"},
          {"w", "202610", "Week-end · études de déc. 2026"},
          {"mwb", "202701", "Semaine · janv. 2027 – févr. 2027"},
          {"w", "202611", "Week-end · études de janv. 2027"}}},
        {2027,
         3,
         0,
         {{"mwb", "202703", "Semaine · mars 2027 – avr. 2027"},
          {"w", "202701", "Week-end · études de mars 2027"}}},
        {2027,
         2,
         0,
         {{"mwb", "202701", "Semaine · janv. 2027 – févr. 2027"},
          {"w", "202612", "Week-end · études de févr. 2027"}}},
        {2027,
         8,
         1,
         {{"mwb", "202707", "Semaine · juil. 2027 – août 2027"},
          {"w", "202706", "Week-end · études de août 2027"},
          {"mwb", "202709", "Semaine · sept. 2027 – oct. 2027"},
          {"w", "202707", "Week-end · études de sept. 2027"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(due_issues(c.year, c.month, c.ahead), c.expected) << c.year << "-" << c.month;
}

TEST(DueIssues, HugeMonthsAheadIsBounded) {
    // 4,294,967,295 is the largest `uint32_t`. It gives the same list as `max_months_ahead`, so
    // the count is capped rather than looped over.
    auto huge = due_issues(2026, 12, 4'294'967'295u);
    EXPECT_EQ(huge, due_issues(2026, 12, max_months_ahead));
    EXPECT_EQ(huge.back().covers, "Week-end · études de déc. 2028");
}

TEST(DueIssues, PushUniqueComparesPubAndIssueOnly) {
    std::vector<DueIssue> list{{"mwb", "202701", "a"}};
    // Same pub and issue with another label is dropped, and the first entry's label is kept.
    push_unique_issue(list, {"mwb", "202701", "b"});
    push_unique_issue(list, {"w", "202701", "c"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].covers, "a");
}

TEST(DueIssues, FormatOrder) {
    using V = std::vector<std::string>;
    struct Case {
        V configured, expected;
    } cases[] = {{{"PDF", "EPUB", "PDF"}, {"EPUB", "PDF"}},
                 {{}, {"EPUB"}},
                 {{"epub", "JWPUB"}, {"EPUB", "epub", "JWPUB"}}};
    for (const auto& c : cases)
        EXPECT_EQ(check_formats(c.configured), c.expected);
}
