/*
 * Reads and writes the pieces of the update encoding: 7-bit variable-length integers,
 * length-prefixed bytes and UTF-8 strings, and tagged "any" values, plus JSON and UTF-16 helpers
 * for string content. Reader consumes a span front to back, and fail moves it to the end, so every
 * later read fails too and callers need to check failed() only where it matters. skip_any
 * validates a value and returns its raw bytes for verbatim copying. read_any builds an Any from
 * bytes that skip_any has already accepted, and write_any emits the same tags.
 */
#include "ydoc/codec.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <limits>

namespace ydoc::codec {

// Accepts only well-formed UTF-8. Continuation bytes, C0, C1 and F5 or above are refused as lead
// bytes, and lo/hi narrow the second byte to exclude overlong forms, surrogates and code points
// past U+10FFFF. For example, E0 80 80 fails because after E0 the second byte must be at least A0.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            n = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
            if (c == 0xe0)
                lo = 0xa0;
            else if (c == 0xed)
                hi = 0x9f; // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
            if (c == 0xf0)
                lo = 0x90;
            else if (c == 0xf4)
                hi = 0x8f;
        } else {
            return false;
        }
        // The lead byte needs n more bytes, so a sequence cut off by the end of the input fails.
        if (end - p <= n)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= n; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += n + 1;
    }
    return true;
}

// Seven bits per byte, least significant group first, with the high bit set on every byte but the
// last: 96 01 gives 0x16 | (1 << 7) = 150. At most eight bytes are read, and any result above
// max_safe is refused.
std::uint64_t Reader::var_uint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 56; shift += 7) {
        std::uint8_t b = u8();
        if (failed())
            return 0;
        v |= std::uint64_t(b & 0x7f) << shift;
        if (b < 0x80) {
            if (v > max_safe) {
                fail("integer out of range");
                return 0;
            }
            return v;
        }
    }
    fail("integer out of range");
    return 0;
}

// The first byte holds a continuation bit (0x80), a sign bit (0x40) and six magnitude bits, and
// each later byte adds seven bits. 0x45 is -5, and A4 01 is 36 | (1 << 6) = 100. A negative zero
// comes back as 0.
std::int64_t Reader::var_int() {
    std::uint8_t b = u8();
    if (failed())
        return 0;
    std::uint64_t v = b & 0x3f;
    bool neg = b & 0x40;
    if (b & 0x80) {
        for (int shift = 6;; shift += 7) {
            // Allows at most eight continuation bytes (shifts 6 to 55) before refusing.
            if (shift >= 62) {
                fail("integer out of range");
                return 0;
            }
            b = u8();
            if (failed())
                return 0;
            v |= std::uint64_t(b & 0x7f) << shift;
            if (b < 0x80)
                break;
        }
    }
    if (v > max_safe) {
        fail("integer out of range");
        return 0;
    }
    return neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::string_view Reader::var_bytes() {
    std::uint64_t n = var_uint();
    if (failed())
        return {};
    return take(n);
}

std::string_view Reader::var_string() {
    auto s = var_bytes();
    if (!failed() && !valid_utf8(s)) {
        fail("invalid UTF-8 in update");
        return {};
    }
    return s;
}

// Walks one value using the tags read_any decodes, building nothing, and returns the span from the
// tag byte to the value's end so the caller can copy it unchanged. Any failure, including one in a
// nested value, returns an empty view.
std::string_view Reader::skip_any(int depth) {
    const std::uint8_t* start = p_;
    if (depth > max_depth) {
        fail("value nested too deeply");
        return {};
    }
    std::uint8_t tag = u8();
    switch (tag) {
    case 127: // undefined
    case 126: // null
    case 121: // false
    case 120: // true
        break;
    case 125:
        var_int();
        break;
    case 124:
        take(4);
        break;
    case 123:
    case 122:
        take(8);
        break;
    case 119:
        var_string();
        break;
    case 118: {
        std::uint64_t n = var_uint();
        // Each entry takes at least one byte, so a count above the bytes left cannot be met;
        // failing here keeps a huge count from driving the loop. Lists use the same bound.
        if (n > remaining())
            fail("unexpected end of update");
        for (std::uint64_t i = 0; i < n && !failed(); ++i) {
            var_string();
            skip_any(depth + 1);
        }
        break;
    }
    case 117: {
        std::uint64_t n = var_uint();
        if (n > remaining())
            fail("unexpected end of update");
        for (std::uint64_t i = 0; i < n && !failed(); ++i)
            skip_any(depth + 1);
        break;
    }
    case 116:
        var_bytes();
        break;
    default:
        fail("unknown value type in update");
    }
    if (failed())
        return {};
    return std::string_view(reinterpret_cast<const char*>(start),
                            static_cast<std::size_t>(p_ - start));
}

namespace {

void put_be(Writer& w, std::uint64_t bits, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        w.u8(static_cast<std::uint8_t>(bits >> (8 * i)));
}

std::uint64_t get_be(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s)
        v = (v << 8) | static_cast<std::uint8_t>(c);
    return v;
}

// True when the float32 round trip gives back the same double, as for 0.5 or 3.0 but not 0.1.
// Numbers too large for float32 become infinity and compare unequal.
bool float32_exact(double d) {
    if (std::isnan(d))
        return true; // NaN round-trips as a float32 NaN
    float f = static_cast<float>(d);
    return static_cast<double>(f) == d && !(std::isinf(f) && !std::isinf(d));
}

void write_float(Writer& w, double d) {
    if (float32_exact(d)) {
        w.u8(124);
        put_be(w, std::bit_cast<std::uint32_t>(static_cast<float>(d)), 4);
    } else {
        w.u8(123);
        put_be(w, std::bit_cast<std::uint64_t>(d), 8);
    }
}

} // namespace

void write_any(Writer& w, const Any& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Undefined>) {
                w.u8(127);
            } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
                w.u8(126);
            } else if constexpr (std::is_same_v<T, bool>) {
                w.u8(x ? 120 : 121);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // Integers within ±(2^31-1) use the varint tag. Other integers are tried as a
                // double: -2^31 and 2^40 are exact even in float32 (tag 124), 2^40+1 is exact only
                // in float64 (tag 123), and 2^53+1, which a double cannot hold, keeps its two's
                // complement bits under tag 122.
                if (x >= -2147483647 && x <= 2147483647) {
                    w.u8(125);
                    w.var_int(x);
                } else {
                    double d = static_cast<double>(x);
                    // The cast back is only defined below 2^63.
                    bool exact = d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == x;
                    if (exact && float32_exact(d)) {
                        write_float(w, d);
                    } else if (exact) {
                        w.u8(123);
                        put_be(w, std::bit_cast<std::uint64_t>(d), 8);
                    } else {
                        w.u8(122);
                        put_be(w, static_cast<std::uint64_t>(x), 8);
                    }
                }
            } else if constexpr (std::is_same_v<T, double>) {
                write_float(w, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                w.u8(119);
                w.var_string(x);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                w.u8(116);
                w.var_uint(x.size());
                w.raw(std::string_view(reinterpret_cast<const char*>(x.data()), x.size()));
            } else if constexpr (std::is_same_v<T, AnyList>) {
                w.u8(117);
                w.var_uint(x.size());
                for (const auto& e : x)
                    write_any(w, e);
            } else if constexpr (std::is_same_v<T, AnyMap>) {
                w.u8(118);
                w.var_uint(x.size());
                for (const auto& [k, e] : x) {
                    w.var_string(k);
                    write_any(w, e);
                }
            }
        },
        v.value);
}

// On failure, returns a default Any and leaves the error in r, so callers test r.failed() rather
// than the returned value. Each recursion passes depth + 1, which max_depth caps.
Any read_any(Reader& r, int depth) {
    if (depth > max_depth) {
        r.fail("value nested too deeply");
        return Any{};
    }
    std::uint8_t tag = r.u8();
    switch (tag) {
    case 127:
        return Any{Undefined{}};
    case 126:
        return Any{nullptr};
    case 121:
        return Any{false};
    case 120:
        return Any{true};
    case 125:
        return Any{r.var_int()};
    case 124: {
        auto s = r.take(4);
        if (r.failed())
            return Any{};
        return Any{
            static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(get_be(s))))};
    }
    case 123: {
        auto s = r.take(8);
        if (r.failed())
            return Any{};
        return Any{std::bit_cast<double>(get_be(s))};
    }
    // The stored bits are read back as a signed value, so a negative int64 written by write_any
    // returns as the same number.
    case 122: {
        auto s = r.take(8);
        if (r.failed())
            return Any{};
        return Any{static_cast<std::int64_t>(get_be(s))};
    }
    case 119:
        return Any{std::string(r.var_string())};
    case 116: {
        auto s = r.var_bytes();
        return Any{Bytes(s.begin(), s.end())};
    }
    case 117: {
        std::uint64_t n = r.var_uint();
        // Checked before reserve, so a huge count cannot force a large allocation.
        if (n > r.remaining()) {
            r.fail("unexpected end of update");
            return Any{};
        }
        AnyList l;
        l.reserve(n);
        for (std::uint64_t i = 0; i < n && !r.failed(); ++i)
            l.push_back(read_any(r, depth + 1));
        return Any{std::move(l)};
    }
    case 118: {
        std::uint64_t n = r.var_uint();
        if (n > r.remaining()) {
            r.fail("unexpected end of update");
            return Any{};
        }
        AnyMap m;
        m.reserve(n);
        for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
            std::string k(r.var_string());
            m.emplace_back(std::move(k), read_any(r, depth + 1));
        }
        return Any{std::move(m)};
    }
    default:
        r.fail("unknown value type in update");
        return Any{};
    }
}

namespace {

// Unsigned numbers that fit int64 become integers, and larger ones become doubles
// (18446744073709551615 becomes about 1.8e19). Objects keep the order items() yields, and any
// other kind, such as binary, becomes undefined.
Any from_json(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::null:
        return Any{nullptr};
    case nlohmann::json::value_t::boolean:
        return Any{j.get<bool>()};
    case nlohmann::json::value_t::number_integer:
        return Any{j.get<std::int64_t>()};
    case nlohmann::json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Any{static_cast<std::int64_t>(u)};
        return Any{static_cast<double>(u)};
    }
    case nlohmann::json::value_t::number_float:
        return Any{j.get<double>()};
    case nlohmann::json::value_t::string:
        return Any{j.get<std::string>()};
    case nlohmann::json::value_t::array: {
        AnyList l;
        for (const auto& e : j)
            l.push_back(from_json(e));
        return Any{std::move(l)};
    }
    case nlohmann::json::value_t::object: {
        AnyMap m;
        for (const auto& [k, e] : j.items())
            m.emplace_back(k, from_json(e));
        return Any{std::move(m)};
    }
    default:
        return Any{Undefined{}};
    }
}

} // namespace

// Because the parser recurses, a cheap scan first counts open brackets outside string literals and
// refuses any depth above max_depth. A backslash skips the next character, so an escaped quote
// does not end a string. "[[1]]" reaches depth 2. The bare word undefined, which JSON lacks,
// passes only when allowed.
bool valid_json(std::string_view text, bool allow_undefined) {
    if (text == "undefined")
        return allow_undefined;
    int depth = 0;
    bool in_str = false, esc = false;
    for (char c : text) {
        if (in_str) {
            if (esc)
                esc = false;
            else if (c == '\\')
                esc = true;
            else if (c == '"')
                in_str = false;
        } else if (c == '"') {
            in_str = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return nlohmann::json::accept(text);
}

std::expected<Any, std::string> json_to_any_value(std::string_view text) {
    if (text == "undefined")
        return Any{Undefined{}};
    // The parser recurses; the depth was bounded when the text was checked.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::unexpected(std::string("invalid JSON in update"));
    return from_json(j);
}

// Counts lead bytes and skips 10xxxxxx continuation bytes; a 4-byte lead (F0 and up) counts as two
// units. "a", a 3-byte character and a 4-byte character give 1 + 1 + 2 = 4.
std::size_t utf16_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xc0) != 0x80)
            n += c >= 0xf0 ? 2 : 1;
    }
    return n;
}

// Walks whole characters, each sized by its lead byte, until offset units are consumed. For "a", a
// 4-byte character and "b": offset 3 splits before "b", offset 2 falls inside the pair, and an
// offset past the end leaves all the text on the left.
std::pair<std::string, std::string> split_utf16(std::string_view s, std::size_t offset) {
    std::size_t units = 0, i = 0;
    while (i < s.size() && units < offset) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        if (len == 4 && units + 1 == offset) {
            // The offset falls between the two halves of a surrogate pair.
            std::string left(s.substr(0, i));
            left += "\xEF\xBF\xBD";
            std::string right("\xEF\xBF\xBD");
            right += s.substr(i + 4);
            return {std::move(left), std::move(right)};
        }
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return {std::string(s.substr(0, i)), std::string(s.substr(i))};
}

} // namespace ydoc::codec
