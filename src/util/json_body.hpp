#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace util {

// An answer body read as JSON, as leniently as the page's own reading:
// invalid UTF-8 and escapes of lone surrogates read as U+FFFD, a number too
// large for a double as null. An empty text, a text that is not one JSON
// value, or one whose arrays and objects nest deeper than `max_depth` gives
// null. Never throws. This program's own files keep the strict reading.
nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth);

} // namespace util
