#pragma once

// Standard base64 (alphabet with "+" and "/", padded with "="). The decoder is
// strict: the length is a multiple of four, padding only at the end and only
// as the encoder writes it, unused bits zero. Its error texts say what is
// wrong and where, never which bytes were there (the input may be a key).

#include "util/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Writes the encoding at the end of `out`, in the room `out` has reserved.
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
std::expected<std::vector<std::uint8_t>, Error> base64_decode(std::string_view text);

} // namespace util
