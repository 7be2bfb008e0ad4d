#pragma once

// Low-level pieces of the v1 update encoding: variable-length integers,
// strings, and the self-describing "any" values.

#include "ydoc/any.hpp"

#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ydoc::codec {

// Integers the encoding can carry: JavaScript's safe range.
inline constexpr std::uint64_t max_safe = (std::uint64_t{1} << 53) - 1;
// Nesting of lists and maps inside one value.
inline constexpr int max_depth = 512;

bool valid_utf8(std::string_view s);

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> b) : p_(b.data()), end_(b.data() + b.size()) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    const std::uint8_t* pos() const { return p_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(const char* what) {
        if (error_.empty())
            error_ = what;
        p_ = end_;
    }

    std::uint8_t u8() {
        if (p_ == end_) {
            fail("unexpected end of update");
            return 0;
        }
        return *p_++;
    }
    std::uint64_t var_uint();
    // Returns the magnitude and sign separately so that -0 survives.
    std::int64_t var_int();
    // A length-prefixed byte run; empty view on failure.
    std::string_view var_bytes();
    // A length-prefixed string that must be valid UTF-8.
    std::string_view var_string();
    std::string_view take(std::size_t n) {
        if (n > remaining()) {
            fail("unexpected end of update");
            return {};
        }
        std::string_view v(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return v;
    }
    // Checks one "any" value and returns its encoded bytes.
    std::string_view skip_any(int depth = 0);

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::string error_;
};

template <typename Out> class BasicWriter {
  public:
    Out& out;
    explicit BasicWriter(Out& o) : out(o) {}
    void u8(std::uint8_t b) { out.push_back(static_cast<typename Out::value_type>(b)); }
    void var_uint(std::uint64_t v) {
        while (v > 0x7f) {
            u8(static_cast<std::uint8_t>(0x80 | (v & 0x7f)));
            v >>= 7;
        }
        u8(static_cast<std::uint8_t>(v));
    }
    void var_int(std::int64_t v) {
        bool neg = v < 0;
        std::uint64_t m = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        u8(static_cast<std::uint8_t>((m > 0x3f ? 0x80 : 0) | (neg ? 0x40 : 0) | (m & 0x3f)));
        m >>= 6;
        while (m > 0) {
            u8(static_cast<std::uint8_t>((m > 0x7f ? 0x80 : 0) | (m & 0x7f)));
            m >>= 7;
        }
    }
    void var_string(std::string_view s) {
        var_uint(s.size());
        raw(s);
    }
    void raw(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
};
using Writer = BasicWriter<std::string>;
using ByteWriter = BasicWriter<std::vector<std::uint8_t>>;

// Encodes a plain value: integers within ±2^31-1 as varint, other integers
// as float32 / float64 when exact, else as int64; floats as float32 when
// exact, else float64.
void write_any(Writer& w, const Any& v);
// Decodes one already-checked "any" value.
Any read_any(Reader& r, int depth = 0);

// True for text that JSON.parse accepts (or "undefined" when allowed),
// nested no deeper than max_depth.
bool valid_json(std::string_view text, bool allow_undefined);
// Converts a JSON text (already checked) into a plain value.
std::expected<Any, std::string> json_to_any_value(std::string_view text);

// UTF-16 length of valid UTF-8 text.
std::size_t utf16_length(std::string_view s);
// Splits valid UTF-8 at a UTF-16 offset. A split inside a surrogate pair
// turns both halves into U+FFFD, so that each side stays valid text.
std::pair<std::string, std::string> split_utf16(std::string_view s, std::size_t offset);

} // namespace ydoc::codec
