/*
 * Converts values between `nlohmann::json` and `ydoc::Any` in both directions, recursing through
 * arrays and objects. It also compares JSON values without ever treating an integer and a float as
 * equal. `json_to_any` switches on the JSON type, and `any_to_json` visits the alternative held by
 * the `Any` variant.
 */
#include "docstore/json_any.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace docstore {

ydoc::Any json_to_any(const nlohmann::json& value) {
    using V = nlohmann::json::value_t;
    switch (value.type()) {
    case V::null:
    // A discarded value, left behind by a failed parse callback, is stored as null like a real
    // null.
    case V::discarded:
        return ydoc::Any(nullptr);
    case V::boolean:
        return ydoc::Any(value.get<bool>());
    case V::number_integer:
        return ydoc::Any(value.get<std::int64_t>());
    case V::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        // nlohmann keeps non-negative integers as unsigned, so 5 arrives here and becomes int64 5.
        // 2^63 and above become a double, which can round above 2^53.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return ydoc::Any(static_cast<std::int64_t>(u));
        }
        return ydoc::Any(static_cast<double>(u));
    }
    case V::number_float:
        return ydoc::Any(value.get<double>());
    case V::string:
        return ydoc::Any(value.get<std::string>());
    case V::binary: {
        const auto& b = value.get_binary();
        return ydoc::Any(ydoc::Bytes(b.begin(), b.end()));
    }
    case V::array: {
        ydoc::AnyList list;
        list.reserve(value.size());
        for (const auto& e : value) {
            list.push_back(json_to_any(e));
        }
        return ydoc::Any(std::move(list));
    }
    case V::object: {
        ydoc::AnyMap map;
        map.reserve(value.size());
        // Objects iterate in ascending key order, so the map is built in that order.
        for (const auto& [k, v] : value.items()) {
            map.emplace_back(k, json_to_any(v));
        }
        return ydoc::Any(std::move(map));
    }
    }
    return ydoc::Any(nullptr);
}

nlohmann::json any_to_json(const ydoc::Any& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            // Undefined has no JSON form, so it is written as null like a real null.
            if constexpr (std::is_same_v<T, ydoc::Undefined> || std::is_same_v<T, std::nullptr_t>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, double>) {
                if (!std::isfinite(v)) {
                    return nullptr;
                }
                // A whole double such as 3.0 becomes 3, while 1e16 stays a float; 9e15 is below
                // 2^53, so the cast is exact.
                if (std::trunc(v) == v && std::fabs(v) < 9e15) {
                    return static_cast<std::int64_t>(v);
                }
                return v;
            } else if constexpr (std::is_same_v<T, ydoc::Bytes>) {
                nlohmann::json a = nlohmann::json::array();
                for (std::uint8_t b : v) {
                    // Each byte is pushed as a number from 0 to 255.
                    a.push_back(b);
                }
                return a;
            } else if constexpr (std::is_same_v<T, ydoc::AnyList>) {
                nlohmann::json a = nlohmann::json::array();
                for (const auto& e : v) {
                    a.push_back(any_to_json(e));
                }
                return a;
            } else {
                nlohmann::json o = nlohmann::json::object();
                for (const auto& [k, e] : v) {
                    // Assigning by key means a repeated key in the `AnyMap` leaves its last value.
                    o[k] = any_to_json(e);
                }
                return o;
            }
        },
        value.value);
}

bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
    using V = nlohmann::json::value_t;
    auto integer = [](const nlohmann::json& j) {
        return j.type() == V::number_integer || j.type() == V::number_unsigned;
    };
    if (integer(a) || integer(b)) {
        // One integer against one float is unequal, so 1 and 1.0 differ.
        if (!integer(a) || !integer(b)) {
            return false;
        }
        // Only signed storage can hold a negative value, so a negative value matches only another
        // negative with the same value.
        bool a_neg = a.type() == V::number_integer && a.get<std::int64_t>() < 0;
        bool b_neg = b.type() == V::number_integer && b.get<std::int64_t>() < 0;
        if (a_neg || b_neg) {
            return a_neg && b_neg && a.get<std::int64_t>() == b.get<std::int64_t>();
        }
        // Both are non-negative, so reading them as unsigned compares signed and unsigned storage
        // alike, and int 5 equals unsigned 5.
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case V::array: {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_equal(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    case V::object: {
        if (a.size() != b.size()) {
            return false;
        }
        // Sizes match and every key of `a` is found in `b` with an equal value, so the members
        // agree whatever their order.
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_equal(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    default:
        // Floats, strings, booleans, nulls and binaries fall back to the library's own equality.
        return a == b;
    }
}

} // namespace docstore
