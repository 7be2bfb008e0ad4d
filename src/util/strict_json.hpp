#pragma once

// Strict reading of JSON records. A text is parsed into a JsonNode that keeps
// every object member in text order, duplicates included, so that a record
// can refuse a known key given twice while skipping unknown ones. Records are
// read either from an object (by key) or from an array (values in key order).
//
//     std::optional<std::string> device_name, user_name;
//     auto r = util::read_record(node, "Identity", 2,
//                                {util::field("deviceName", device_name),
//                                 util::field("userName", user_name)});

#include "util/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace util {

struct JsonNode {
    using Elements = std::vector<JsonNode>;
    // Members in text order; a key may occur more than once.
    using Members = std::vector<std::pair<std::string, JsonNode>>;

    // std::int64_t holds negative integer literals, std::uint64_t the others;
    // double holds literals with a fraction or exponent (and integers too
    // large for 64 bits).
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Elements,
                 Members>
        value;

    JsonNode() : value(nullptr) {}
    template <typename T>
    requires std::is_constructible_v<decltype(value), T&&> JsonNode(T&& v)
        : value(std::forward<T>(v)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
    bool operator==(const JsonNode&) const = default;
};

// One JSON value in UTF-8 with only blanks (space, tab, line feed, carriage
// return) around it. Refused: a byte-order mark, comments, trailing text,
// invalid UTF-8, and a nesting of `max_nesting` (128) or more arrays and
// objects: "recursion limit exceeded".
inline constexpr std::size_t max_nesting = 128;
std::expected<JsonNode, Error> parse_strict_json(std::string_view text,
                                                 std::size_t nesting_limit = max_nesting);

// A value already parsed elsewhere (a command's argument), read by the same
// record rules. Its objects cannot hold duplicate keys. Recursive: the value
// must be nested less deeply than the stack allows (command arguments are
// refused at max_nesting before they get here).
JsonNode to_node(const nlohmann::json& value);
// The other way: a parsed value as nlohmann::json. Recursive, within the
// parser's nesting bound.
nlohmann::json to_json(const JsonNode& node);

// Reads one value into `out`; the error text describes the fault.
using ValueReader = std::function<std::expected<void, Error>(const JsonNode&)>;

// What a record does when an object leaves a key out.
enum class Missing {
    Keep,     // the output keeps the value it had (the record's default)
    Required, // "missing field `key`"
};

struct Field {
    std::string_view key;
    ValueReader read;
    Missing missing = Missing::Keep;
};

// Reads a record named `name` (described as "struct <name>") from an object
// by its keys, or from an array holding its values in the order of `fields`.
// An array needs at least `min_elements` values and at most one per field;
// the fields past its end keep their defaults. A known key given twice, a
// missing required key, or a value that a field's reader refuses is a
// failure; unknown keys are skipped whatever their value.
std::expected<void, Error> read_record(const JsonNode& node, std::string_view name,
                                       std::size_t min_elements,
                                       std::initializer_list<Field> fields);

// The same as parse_strict_json then read_record, for a record whose fields
// are all scalars, without building what the record does not read: unknown
// members are dropped and containers are kept empty, so a large text of
// ignored values costs no more than the text. The tree is the function's
// own and dropped at the end: a reader may move a string out of it.
std::expected<void, Error> read_record_text(std::string_view text, std::string_view name,
                                            std::size_t min_elements,
                                            std::initializer_list<Field> fields,
                                            std::size_t nesting_limit = max_nesting);

// Value readers: strict, null refused except by std::optional (null = none).
std::expected<void, Error> read_value(const JsonNode& node, bool& out);
std::expected<void, Error> read_value(const JsonNode& node, std::string& out);
std::expected<void, Error> read_value(const JsonNode& node, std::uint32_t& out);

template <typename T>
std::expected<void, Error> read_value(const JsonNode& node, std::vector<T>& out);
template <typename T>
std::expected<void, Error> read_value(const JsonNode& node, std::optional<T>& out);

// "invalid type: <what node is>, expected <expected>"
Error invalid_type(const JsonNode& node, std::string_view expected);

template <typename T>
std::expected<void, Error> read_value(const JsonNode& node, std::vector<T>& out) {
    auto* elements = std::get_if<JsonNode::Elements>(&node.value);
    if (!elements) {
        return std::unexpected(invalid_type(node, "a sequence"));
    }
    std::vector<T> values;
    values.reserve(elements->size());
    for (const JsonNode& element : *elements) {
        T v{};
        if (auto r = read_value(element, v); !r) {
            return r;
        }
        values.push_back(std::move(v));
    }
    out = std::move(values);
    return {};
}

template <typename T>
std::expected<void, Error> read_value(const JsonNode& node, std::optional<T>& out) {
    if (node.is_null()) {
        out.reset();
        return {};
    }
    T v{};
    if (auto r = read_value(node, v); !r) {
        return r;
    }
    out = std::move(v);
    return {};
}

// A field read by the value reader of its type.
template <typename T> Field field(std::string_view key, T& out, Missing missing = Missing::Keep) {
    return Field{key, [&out](const JsonNode& node) { return read_value(node, out); }, missing};
}

} // namespace util
