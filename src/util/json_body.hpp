#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace util {

// An answer body read as JSON: invalid UTF-8 replaced by U+FFFD; an empty
// text, a text that is not one JSON value, or one whose arrays and objects
// nest deeper than `max_depth` gives null. Never throws.
nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth);

} // namespace util
