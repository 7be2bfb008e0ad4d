#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ydoc {

struct Any;
struct Undefined {
    bool operator==(const Undefined&) const = default;
};
using AnyList = std::vector<Any>;
// Members in the order they were written (the encoding keeps that order).
using AnyMap = std::vector<std::pair<std::string, Any>>;
using Bytes = std::vector<std::uint8_t>;

// A plain value of the document: integers and floats stay distinct.
struct Any {
    std::variant<Undefined, std::nullptr_t, bool, std::int64_t, double, std::string, Bytes, AnyList,
                 AnyMap>
        value;

    Any() : value(nullptr) {}
    template <typename T>
    requires std::is_constructible_v<decltype(value), T&&> Any(T&& v) : value(std::forward<T>(v)) {}

    bool operator==(const Any&) const = default;
};

} // namespace ydoc
