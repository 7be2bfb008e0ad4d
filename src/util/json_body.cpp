#include "util/json_body.hpp"

#include "util/utf8.hpp"

namespace util {

namespace {

// True when arrays and objects nest deeper than the limit; strings skipped.
// Checked before parsing so that no deep value is ever built.
bool too_deep(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `s` is exactly one number as JSON writes it.
bool is_number_literal(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

// A number too large for a double, which the parser refuses: with an
// exponent, or more digits than the largest double has.
bool overflows(std::string_view literal) {
    if (literal.find_first_of("eE") == literal.npos && literal.size() <= 309)
        return false;
    return is_number_literal(literal) &&
           nlohmann::json::parse(literal, nullptr, false).is_discarded();
}

// The text with what the parser refuses but the page's own JSON reading
// takes written in terms the parser takes: an escape of a surrogate that is
// not half of a pair as "\uFFFD", a number too large for a double as null
// (the page reads Infinity, which JSON carries as null).
std::string page_readable(std::string text) {
    std::string out;
    std::size_t copied = 0;
    auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
        out.append(text, copied, at - copied);
        out += with;
        copied = at + length;
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '-' || is_digit(c)) {
                const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
                const std::size_t length = (end == text.npos ? text.size() : end) - i;
                if (overflows(std::string_view(text).substr(i, length)))
                    replace(i, length, "null");
                i += length - 1;
            }
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\')
            continue;
        const long unit = escaped_unit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escaped_unit(text, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            replace(i, 6, "\\uFFFD");
        ++i; // the escaped character, or the "u" of an escape
    }
    if (out.empty())
        return text;
    out.append(text, copied);
    return out;
}

} // namespace

nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth) {
    if (bytes.empty())
        return nullptr;
    std::string text = utf8_lossy(bytes);
    if (too_deep(text, max_depth))
        return nullptr;
    nlohmann::json parsed = nlohmann::json::parse(page_readable(std::move(text)), nullptr, false);
    if (parsed.is_discarded())
        return nullptr;
    return parsed;
}

} // namespace util
