/*
 * Shared text helpers: regex constants compiled with JIT on first use, whitespace cleanup of
 * extracted text, strict unsigned and signed number reading, and date helpers. Those helpers take
 * the year and month from an issue string and turn a day into the ISO date of its Monday. Each
 * pattern is a function-local static, so it is built once on first call and shared by every caller
 * after that.
 */
#include "jw/parse/text.hpp"

#include "util/utf8.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace jw::parse {

// Each pattern becomes a function returning a static Regex; a pattern that fails to compile aborts
// on first use.
#define JW_PATTERN(name, text)                                                                     \
    const Regex& name() {                                                                          \
        static const Regex re(text, true);                                                         \
        return re;                                                                                 \
    }

JW_PATTERN(WHITESPACE_RE, R"re(\s+)re")
JW_PATTERN(DIGITS_RE, R"re(\d+)re")
JW_PATTERN(PART_HEADING_RE, R"re(^(\d+)\.\s*(.+)$)re")
JW_PATTERN(MINUTES_RE, R"re((?i)\((\d+)\s*min)re")
JW_PATTERN(MINUTES_PREFIX_RE, R"re((?i)^\(\d+\s*min\.?\)\s*\.?)re")
JW_PATTERN(SONG_RE, R"re(^\D{0,40}?(\d{1,3})\b)re")
JW_PATTERN(NOTE_CLASS_RE, R"re(extScrpCite|groupExt|gen-field|footnote)re")
JW_PATTERN(BLOCK_TAG_RE, R"re((?i)^(h1|h2|h3|h4|p|div|li)$)re")
JW_PATTERN(SPINE_SKIP_RE, R"re((?i)extracted|toc|cover|pagenav)re")
JW_PATTERN(TREASURES_CLASS_RE, R"re((?i)teal|jewel)re")
JW_PATTERN(APPLY_CLASS_RE, R"re((?i)gold|apply)re")
JW_PATTERN(LIVING_CLASS_RE, R"re((?i)maroon|living|red-)re")
JW_PATTERN(
    DISCUSSION_RE,
    R"re((?i)\b(discussion|discusión|discussão|diskussion|discussione|bespreking|dyskusja|обсуждение)\b)re")
JW_PATTERN(TALK_RE,
           R"re((?i)\b(discours|talk|discurso|vortrag|discorso|lezing|przemówienie|речь)\b)re")
JW_PATTERN(
    BIBLE_STUDY_RE,
    R"re((?i)étude biblique|bible study|estudio bíblico|estudo bíblico|bibelstudium|studio biblico|bijbelstudie)re")
JW_PATTERN(DATE_BLOCK_CLASS_RE, R"re(du-bgColor--)re")
JW_PATTERN(YEAR_RE, R"re(\b\d{4}\b)re")
JW_PATTERN(SONG_CLASS_RE, R"re(textSubdued)re")
// Names shared by two languages are listed once; a year after the month
// ("AVRIL 2027") is no day.
JW_PATTERN(
    MONTH_FIRST_RE,
    R"re((?i)^(?:)re"
    R"re(janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre|)re"
    R"re(january|february|march|april|may|june|july|august|september|october|november|december|)re"
    R"re(enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|octubre|noviembre|diciembre|)re"
    R"re(janeiro|fevereiro|março|maio|junho|julho|setembro|outubro|novembro|dezembro|)re"
    R"re(januar|februar|märz|juni|juli|oktober|dezember)re"
    R"re()\s+\d{1,2}(?!\d))re")

#undef JW_PATTERN

namespace {

// Decodes the code point at `i` of valid UTF-8 and moves `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The lead byte is trusted to give the length. "é" is C3 A9: (0x03 << 6) | 0x29 = 0xE9.
    unsigned char c = b(i);
    if (c < 0x80) {
        i += 1;
        return c;
    }
    if (c < 0xE0 && i + 1 < s.size()) {
        char32_t cp = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return cp;
    }
    if (c < 0xF0 && i + 2 < s.size()) {
        char32_t cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return cp;
    }
    if (i + 3 < s.size()) {
        char32_t cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                      (b(i + 3) & 0x3F);
        i += 4;
        return cp;
    }
    // A sequence cut off by the end of the text moves `i` to the end and yields U+FFFD.
    i = s.size();
    return 0xFFFD;
}

// Start of the code point that ends at `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
    // Steps back over continuation bytes; `end` must be above zero.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
    }
    return i;
}

// Optional sign, then ASCII digits only, in range.
std::optional<std::int64_t> read_integer(std::string_view s, bool allow_minus, std::int64_t min,
                                         std::int64_t max) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
        // Stops as soon as the value passes max + 1, so the int64 never overflows. The extra one
        // lets "-2147483648" reach the int32 minimum once negated.
        if (v > max + 1) {
            return std::nullopt;
        }
    }
    v = negative ? -v : v;
    if (v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

} // namespace

// The Unicode White_Space code points.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string clean_text(std::string_view text) {
    std::string valid;
    // Invalid UTF-8 would never match the regex, so it is replaced lossily first.
    if (!util::is_valid_utf8(text)) {
        valid = util::utf8_lossy(text);
        text = valid;
    }
    std::string spaced;
    spaced.reserve(text.size());
    // A no-break space becomes a plain space byte by byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+00A0 is C2 A0 in UTF-8.
        if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            spaced.push_back(' ');
            ++i;
        } else {
            spaced.push_back(text[i]);
        }
    }
    // Runs of whitespace collapse to one space. "  a  b " becomes " a b ", and the trimming below
    // leaves "a b".
    std::string out = WHITESPACE_RE().replace_all(spaced, " ");
    std::size_t begin = 0;
    // Trims leading, then trailing, White_Space code points.
    while (begin < out.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(out, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = out.size();
    while (end > begin) {
        std::size_t start = previous_start(out, end);
        std::size_t probe = start;
        if (!is_white_space(next_code_point(out, probe))) {
            break;
        }
        end = start;
    }
    return out.substr(begin, end - begin);
}

// ASCII digits only. An empty string or a value above 4294967295 gives nothing; the check after
// each digit keeps the uint64 from overflowing.
std::optional<std::uint32_t> read_u32(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> first_number(std::string_view text) {
    // With UCP, \d also matches non-ASCII digits, which read_u32 rejects, giving nothing; so does
    // a run too long for 32 bits.
    auto m = DIGITS_RE().find(text);
    if (!m) {
        return std::nullopt;
    }
    return read_u32(*m->group(text, 0));
}

// The first four characters are the year and the next two the month, so "202504" gives 2025 and 4.
// A part that does not read keeps the default of 2000 or 1.
YearMonth issue_year_month(std::string_view issue) {
    // Byte offsets of the first six characters.
    std::size_t cut[7] = {0};
    std::size_t i = 0;
    for (int k = 1; k <= 6; ++k) {
        if (i >= issue.size()) {
            std::fprintf(stderr, "issue_year_month: issue shorter than six characters\n");
            std::abort();
        }
        next_code_point(issue, i);
        cut[k] = i;
    }
    YearMonth ym{2000, 1};
    if (auto y =
            read_integer(issue.substr(0, cut[4]), true, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max())) {
        ym.year = static_cast<std::int32_t>(*y);
    }
    // The month is not range-checked here.
    if (auto m = read_integer(issue.substr(cut[4], cut[6] - cut[4]), false, 0,
                              std::numeric_limits<std::uint32_t>::max())) {
        ym.month = static_cast<std::uint32_t>(*m);
    }
    return ym;
}

std::optional<std::string> monday_of_week(std::uint32_t day, std::int32_t year, std::uint32_t month,
                                          std::span<const std::int32_t> offsets) {
    using namespace std::chrono;
    if (day < 1 || day > 31) {
        return std::nullopt;
    }
    for (std::int32_t offset : offsets) {
        // Counts months from year 0 and splits with floor division. Year 2025, month 1, offset -1
        // gives total 24299, so y = 2024 and m = 12.
        std::int64_t total = std::int64_t{year} * 12 + (std::int64_t{month} - 1) + offset;
        std::int64_t y = total >= 0 ? total / 12 : -((-total + 11) / 12);
        std::int64_t m = total - y * 12 + 1;
        // Years outside ±32767 are out of std::chrono::year's range.
        if (y < -32767 || y > 32767) {
            continue;
        }
        year_month_day date{std::chrono::year{static_cast<int>(y)},
                            std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{day}};
        // The date must exist (31 fails in a 30-day month) and fall on a Monday; offsets are tried
        // in order.
        if (!date.ok() || weekday{sys_days{date}} != Monday) {
            continue;
        }
        char buf[32];
        // Zero-padded "YYYY-MM-DD".
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(y),
                      static_cast<unsigned>(m), static_cast<unsigned>(day));
        return std::string(buf);
    }
    return std::nullopt;
}

} // namespace jw::parse
