/*
 * Lists the workbook and study-edition issues due from a given month onward, with every month on
 * one continuous scale, and builds the list of formats a check looks for. push_unique_issue keeps
 * each pub and issue pair once, so neighbouring months that share a two-month workbook add it only
 * once.
 */
#include "automation/due_issues.hpp"

#include <algorithm>
#include <cstdio>

namespace automation {

namespace {

const char* month_labels[12] = {"janv.", "févr.", "mars",  "avr.", "mai",  "juin",
                                "juil.", "août",  "sept.", "oct.", "nov.", "déc."};

// Months on one continuous scale: year × 12 + month − 1.
std::string name_of(long m) {
    // Worked: m = 2026 × 12 + 9 = 24321 gives label index 9 and year 2026, so "oct. 2026".
    return std::string(month_labels[m % 12]) + " " + std::to_string(m / 12);
}

std::string issue_of(long m) {
    char buf[16];
    // The same m gives year 2026 and month 9 + 1, so "202610".
    std::snprintf(buf, sizeof buf, "%04ld%02ld", m / 12, m % 12 + 1);
    return buf;
}

} // namespace

void push_unique_issue(std::vector<DueIssue>& list, DueIssue issue) {
    for (const auto& d : list)
        if (d.pub == issue.pub && d.issue == issue.issue)
            return;
    list.push_back(std::move(issue));
}

std::vector<DueIssue> due_issues(int year, int month, std::uint32_t months_ahead) {
    std::vector<DueIssue> list;
    const long current = static_cast<long>(year) * 12 + (month - 1);
    const std::uint32_t ahead = std::min(months_ahead, max_months_ahead);
    for (std::uint32_t h = 0; h <= ahead; ++h) {
        const long t = current + h;
        // A month with an odd index folds onto the one before it, so index 3 becomes 2. Months h
        // and h+1 can therefore yield the same workbook, and push_unique_issue drops the second.
        const long workbook = (t % 12) % 2 == 0 ? t : t - 1; // odd months are 0, 2, 4…
        push_unique_issue(list, {"mwb", issue_of(workbook),
                                 "Semaine · " + name_of(workbook) + " – " + name_of(workbook + 1)});
        // The study issue is dated two months before the month whose studies it holds: studies for
        // index 9 come from the issue of index 7.
        const long study = t - 2;
        push_unique_issue(list, {"w", issue_of(study), "Week-end · études de " + name_of(t)});
    }
    return list;
}

std::vector<std::string> check_formats(const std::vector<std::string>& configured) {
    std::vector<std::string> formats{"EPUB"};
    for (const auto& f : configured)
        if (std::find(formats.begin(), formats.end(), f) == formats.end())
            formats.push_back(f);
    return formats;
}

} // namespace automation
