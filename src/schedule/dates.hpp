#pragma once

// Calendar dates as the document writes them ("%Y-%m-%d").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace schedule {

// Days since 1970-01-01 of a year-month-day text, or nothing when the text is
// not a real date. One- or two-digit months and days are accepted; nothing
// else around the date is.
std::optional<std::int64_t> parse_date(std::string_view text);

// Like parse_date, with an unreadable text counting as 1970-01-01.
inline std::int64_t date_or_epoch(std::string_view text) {
    return parse_date(text).value_or(0);
}

// The date `days` after 1970-01-01 as "%Y-%m-%d" writes it (year padded to
// four digits).
std::string format_date(std::int64_t days);

} // namespace schedule
