#pragma once

// A record of scalars, read by the strict record reader; shared by the test
// and the fuzz target that compare reading it from text with reading the tree.

#include "util/strict_json.hpp"

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

struct Scalars {
    std::string name = "default";
    bool on = true;
    std::uint32_t count = 7;
    std::optional<std::string> note;
    std::string must;
    bool operator==(const Scalars&) const = default;
};

// Reads a Scalars with `read`, which is given the record's fields.
template <typename Read> std::expected<Scalars, util::Error> read_scalars(Read read) {
    Scalars s;
    auto r = read(std::initializer_list<util::Field>{
        util::field("must", s.must, util::Missing::Required), util::field("name", s.name),
        util::field("on", s.on), util::field("count", s.count), util::field("note", s.note)});
    if (!r) {
        return std::unexpected(r.error());
    }
    return s;
}

// The record read through the whole tree of `text`.
inline std::expected<Scalars, util::Error> read_scalars_from_tree(std::string_view text) {
    return read_scalars([&](std::initializer_list<util::Field> fields) {
        auto node = util::parse_strict_json(text);
        return node ? util::read_record(*node, "Scalars", 1, fields)
                    : std::expected<void, util::Error>(std::unexpected(node.error()));
    });
}

// The record read straight from `text`, keeping only its own members.
inline std::expected<Scalars, util::Error> read_scalars_from_text(std::string_view text) {
    return read_scalars([&](std::initializer_list<util::Field> fields) {
        return util::read_record_text(text, "Scalars", 1, fields);
    });
}
