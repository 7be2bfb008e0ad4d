#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace util {

// Bytes as lower-case hexadecimal digits, two a byte.
inline std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace util
