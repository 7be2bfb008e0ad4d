#pragma once

#include "jw/parse/regex.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jw::parse {

// Months tried, in order, for the day of a workbook week and of a study week.
inline constexpr std::array<std::int32_t, 4> MIDWEEK_MONTH_OFFSETS{0, -1, 1, 2};
inline constexpr std::array<std::int32_t, 3> STUDY_MONTH_OFFSETS{2, 1, 3};

// Process-wide patterns, compiled once on first use.
const Regex& WHITESPACE_RE();
const Regex& DIGITS_RE();
const Regex& PART_HEADING_RE();
const Regex& MINUTES_RE();
const Regex& MINUTES_PREFIX_RE();
const Regex& SONG_RE();
const Regex& NOTE_CLASS_RE();
const Regex& BLOCK_TAG_RE();
const Regex& SPINE_SKIP_RE();
const Regex& TREASURES_CLASS_RE();
const Regex& APPLY_CLASS_RE();
const Regex& LIVING_CLASS_RE();
const Regex& DISCUSSION_RE();
const Regex& TALK_RE();
const Regex& BIBLE_STUDY_RE();
const Regex& DATE_BLOCK_CLASS_RE();
const Regex& YEAR_RE();
const Regex& SONG_CLASS_RE();
// A heading that begins with a month name (French, English, Spanish,
// Portuguese, German) followed by a day of one or two digits.
const Regex& MONTH_FIRST_RE();

// Patterns compiled at each use.
inline constexpr std::string_view SONG_TAIL_PATTERN = R"re(^\D*?\))re";
inline constexpr std::string_view FULL_PATH_PATTERN = R"re(full-path="([^"]+)")re";
inline constexpr std::string_view ITEM_PATTERN = R"re(<item\b[^>]*>)re";
inline constexpr std::string_view ITEM_ID_PATTERN = R"re(\bid="([^"]+)")re";
inline constexpr std::string_view ITEM_HREF_PATTERN = R"re(\bhref="([^"]+)")re";
inline constexpr std::string_view ITEMREF_PATTERN = R"re(<itemref\b[^>]*idref="([^"]+)")re";

// No-break spaces to spaces, runs of white space to one space, white space
// trimmed at both ends.
std::string clean_text(std::string_view text);

// The first run of digits as an unsigned 32-bit number; nothing when there is
// none or when that run is not ASCII or too large (no later run is tried).
std::optional<std::uint32_t> first_number(std::string_view text);

// Digits read as an unsigned 32-bit number; nothing unless all ASCII and in range.
std::optional<std::uint32_t> read_u32(std::string_view digits);

struct YearMonth {
    std::int32_t year;
    std::uint32_t month;
};
// Year from the first four characters (2000 when unreadable), month from the
// fifth and sixth (1 when unreadable). Aborts on fewer than six characters.
YearMonth issue_year_month(std::string_view issue);

// The first offset month in which `day` is a Monday, as "%Y-%m-%d".
std::optional<std::string> monday_of_week(std::uint32_t day, std::int32_t year, std::uint32_t month,
                                          std::span<const std::int32_t> offsets);

// Unicode White_Space.
bool is_white_space(char32_t c);

} // namespace jw::parse
