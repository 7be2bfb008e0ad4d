/*
 * Converts between year-month-day texts and a count of days since 1970-01-01, in both directions,
 * over the proleptic Gregorian calendar. parse_date reads the text digit by digit with
 * read_number, checks the month and the day against month_length, and then passes the fields to
 * days_from_civil. format_date runs civil_from_days and prints the fields zero-padded.
 */
#include "schedule/dates.hpp"

#include <cstdio>

namespace schedule {

namespace {

// Howard Hinnant's civil-calendar conversions (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting the year from March moves January and February into the previous year, so the leap
    // day becomes the last day of the counted year.
    y -= m <= 2;
    // Floor division for negative years: y = -1 gives era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned month_length(std::int64_t y, unsigned m) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : lengths[m - 1];
}

// Reads 1..max_digits decimal digits at `pos`.
bool read_number(std::string_view text, std::size_t& pos, std::size_t max_digits,
                 std::int64_t& out) {
    std::size_t start = pos;
    out = 0;
    while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
        out = out * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

} // namespace

std::optional<std::int64_t> parse_date(std::string_view text) {
    std::size_t pos = 0;
    std::int64_t y = 0, m = 0, d = 0;
    // The year takes up to six digits, and the month and day up to two each. So "2024-3-7" parses,
    // "2024-003-07" fails because the third month digit is not the expected dash, and any trailing
    // text fails the final size check.
    if (!read_number(text, pos, 6, y) || pos >= text.size() || text[pos++] != '-' ||
        !read_number(text, pos, 2, m) || pos >= text.size() || text[pos++] != '-' ||
        !read_number(text, pos, 2, d) || pos != text.size()) {
        return std::nullopt;
    }
    // "2023-02-29" stops here because month_length gives 28 for a non-leap year; month 13 or day 0
    // fail too.
    if (m < 1 || m > 12 || d < 1 || d > month_length(y, static_cast<unsigned>(m))) {
        return std::nullopt;
    }
    return days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

std::string format_date(std::int64_t days) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    char buf[32];
    // The year is padded to at least four digits, so year 5 prints "0005".
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

} // namespace schedule
