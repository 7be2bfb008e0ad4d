/*
 * Lower-cases and hashes UTF-8 text so that the results match code working over UTF-16. to_lower
 * and Fnv1a16::add both take a fast path for ASCII bytes and otherwise decode one character with
 * next_char through utf8proc. Both therefore treat invalid bytes the same way: one U+FFFD per
 * rejected byte, after which decoding resumes at the next byte.
 */
#include "schedule/text.hpp"

#include <utf8proc.h>

namespace schedule {

namespace {

// Decodes one character at `pos`; an invalid sequence gives U+FFFD for one byte.
char32_t next_char(std::string_view text, std::size_t& pos) {
    utf8proc_int32_t cp = 0;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    // A non-positive length marks an invalid sequence; stepping one byte keeps the walk moving and
    // resynchronises on the next byte.
    if (len <= 0) {
        pos += 1;
        return 0xFFFD;
    }
    pos += static_cast<std::size_t>(len);
    return static_cast<char32_t>(cp);
}

void append_utf8(std::string& out, char32_t cp) {
    utf8proc_uint8_t buf[4];
    auto len = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

} // namespace

// The output can be longer than the input: U+0130 takes two bytes and becomes three.
std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            // Only A to Z change in the ASCII range; adding 32 gives the lower-case letter.
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++pos;
            continue;
        }
        char32_t cp = next_char(text, pos);
        if (cp == 0x130) { // LATIN CAPITAL LETTER I WITH DOT ABOVE → i + COMBINING DOT ABOVE
            out += 'i';
            append_utf8(out, 0x307);
            continue;
        }
        append_utf8(out,
                    static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    return out;
}

Fnv1a16& Fnv1a16::add(std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        auto c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            unit(c);
            ++pos;
            continue;
        }
        char32_t cp = next_char(utf8, pos);
        // U+1F600 becomes 0xF600 after the subtraction, giving the units 0xD800 + 0x3D = 0xD83D
        // and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return *this;
}

} // namespace schedule
