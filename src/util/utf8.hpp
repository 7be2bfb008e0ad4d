#pragma once

#include <string>
#include <string_view>

namespace util {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace util
