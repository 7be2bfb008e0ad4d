#pragma once

#include "ydoc/any.hpp"

#include <nlohmann/json.hpp>

namespace docstore {

// JSON written by native code into the document: integers that fit 64 signed
// bits stay integers, larger ones and every number with a fraction or an
// exponent become floats.
ydoc::Any json_to_any(const nlohmann::json& value);

// A plain value of the document as JSON: whole floats below 9e15 in magnitude
// read as integers, NaN and infinities as null, bytes as an array of byte
// values, maps as objects in ascending byte order of key.
nlohmann::json any_to_json(const ydoc::Any& value);

// JSON equality where an integer never equals a float and member order does
// not matter.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

} // namespace docstore
