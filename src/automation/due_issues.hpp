#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace automation {

// One issue to look for.
struct DueIssue {
    std::string pub;   // "mwb" or "w"
    std::string issue; // YYYYMM
    std::string covers;

    bool operator==(const DueIssue&) const = default;
};

// Months looked at beyond the current one: more is never published, and a
// huge setting must not turn a check into a hang.
inline constexpr std::uint32_t max_months_ahead = 24;

// The issues due for `month` (1-12) of `year` and the `months_ahead`
// following months: per month the workbook, then the study edition, each
// listed once.
std::vector<DueIssue> due_issues(int year, int month, std::uint32_t months_ahead);

// Appends unless an issue with the same pub and issue is listed.
void push_unique_issue(std::vector<DueIssue>& list, DueIssue issue);

// "EPUB" first, then the configured formats in order, each once.
std::vector<std::string> check_formats(const std::vector<std::string>& configured);

} // namespace automation
