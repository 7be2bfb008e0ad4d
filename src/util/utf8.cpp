/*
 * Checks and repairs UTF-8 one sequence at a time. sequence_at applies the standard's byte ranges
 * to each sequence. When a sequence is ill-formed, it also reports how long its maximal ill-formed
 * prefix is. is_valid_utf8 stops at the first bad sequence. utf8_lossy replaces each such prefix
 * with one replacement character and goes on.
 */
#include "util/utf8.hpp"

#include <cstdint>

namespace util {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length
// of its maximal ill-formed prefix (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t len;
    // The second byte's bounds are narrowed for four lead bytes. E0 and F0 raise the lower bound,
    // which refuses overlong forms. ED lowers the upper bound, which refuses surrogates. F4 lowers
    // it too, which refuses values above U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF; // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // C0, C1 and F5 to FF are never lead bytes, and neither is a lone continuation byte. Each
        // of them is a one-byte ill-formed prefix.
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            return 0;
        }
        std::uint8_t b = byte(i + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
            return 0;
        }
        // `bad` grows with each accepted continuation byte. For E2 82 41, the check fails at k = 2
        // with bad = 2, so E2 82 become one replacement character and 41 is read next.
        bad = k + 1;
    }
    return len;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping `bad` bytes, at least 1, guarantees progress. Each maximal ill-formed
            // prefix becomes exactly one U+FFFD.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace util
