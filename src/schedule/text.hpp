#pragma once

// Text helpers that must agree with the interface's JavaScript: lower case
// and hashing over UTF-16 code units.

#include <cstdint>
#include <string>
#include <string_view>

namespace schedule {

// Unicode lower-case mapping of a UTF-8 text, one character at a time plus the
// one unconditional multi-character mapping (U+0130). Invalid bytes become
// U+FFFD, as a decoder in the web view would read them.
std::string to_lower(std::string_view text);

// FNV-1a, 32 bits, fed with the UTF-16 code units of UTF-8 texts: a character
// outside the BMP is two steps (its surrogate pair), never its UTF-8 bytes.
class Fnv1a16 {
  public:
    Fnv1a16& add(std::string_view utf8);
    std::uint32_t value() const { return hash_; }

  private:
    void unit(std::uint32_t u) { hash_ = (hash_ ^ u) * 16777619u; }
    std::uint32_t hash_ = 2166136261u;
};

inline std::uint32_t fnv1a_utf16(std::string_view utf8) {
    return Fnv1a16{}.add(utf8).value();
}

} // namespace schedule
