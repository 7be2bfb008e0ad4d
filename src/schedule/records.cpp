/*
 * Turns nlohmann::json values from the document and from the request into the structs of
 * records.hpp. Each record kind has a constant table of Field entries (key, reader, required
 * flag). read_record matches an object's keys against that table through read_members, or reads an
 * array by position. Small value readers check each JSON type and build failure texts with
 * invalid_type and describe_json_value, and reading stops at the first failure. read_people and
 * read_programs drop entries that fail; read_assignments keeps every key and pulls out only
 * personId and whether a name is set.
 */
#include "schedule/records.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

namespace schedule {

using nlohmann::json;

namespace {

using Status = std::expected<void, std::string>;
using Fail = std::unexpected<std::string>;

// Gives texts such as: invalid type: null, expected a string.
std::string invalid_type(const json& value, std::string_view expected) {
    std::string text = "invalid type: ";
    text += describe_json_value(value);
    text += ", expected ";
    text += expected;
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// to_chars gives the shortest text that reads back to the same value, so 3.0 comes out as "3". The
// ".eEn" check leaves texts such as "1e+20", "inf" and "nan" alone and appends ".0" to the rest.
std::string float_text(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, ec == std::errc{} ? end : buf);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0"; // a whole number still reads as floating point
    }
    return text;
}

// --- values -----------------------------------------------------------------

Status read_text(const json& v, std::string& out) {
    if (!v.is_string()) {
        return Fail(invalid_type(v, "a string"));
    }
    out = v.get_ref<const std::string&>();
    return {};
}

// Only an explicit null clears the value; a missing key never reaches this reader, so the struct
// default stays.
Status read_opt_text(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    std::string text;
    if (auto st = read_text(v, text); !st) {
        return st;
    }
    out = std::move(text);
    return {};
}

Status read_bool(const json& v, bool& out) {
    if (!v.is_boolean()) {
        return Fail(invalid_type(v, "a boolean"));
    }
    out = v.get<bool>();
    return {};
}

// Non-negative integers can be stored as either unsigned or signed, so both forms are checked
// against the u32 range. -1 and 4294967296 fail as invalid values, while 3.0 is a float and fails
// as a wrong type.
Status read_u32(const json& v, std::uint32_t& out) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max) {
            return Fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        }
        out = static_cast<std::uint32_t>(n);
        return {};
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max) {
            return Fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        }
        out = static_cast<std::uint32_t>(n);
        return {};
    }
    return Fail(invalid_type(v, "u32"));
}

// Elements go into a local vector, which is assigned only once every element has read, so a
// failure leaves `out` untouched and returns the first failing element's text.
template <class T, class Reader>
Status read_list(const json& v, std::vector<T>& out, Reader&& read_element) {
    if (!v.is_array()) {
        return Fail(invalid_type(v, "a sequence"));
    }
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& element : v) {
        T item{};
        if (auto st = read_element(element, item); !st) {
            return st;
        }
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

Status read_text_list(const json& v, std::vector<std::string>& out) {
    return read_list(v, out, read_text);
}

// Adapts a reader that returns expected<T> to the Status form that read_list calls per element.
template <class T, class Reader>
Status read_record_list(const json& v, std::vector<T>& out, Reader reader) {
    return read_list(v, out, [&](const json& element, T& item) -> Status {
        auto record = reader(element);
        if (!record) {
            return Fail(std::move(record.error()));
        }
        item = std::move(*record);
        return {};
    });
}

// --- records ----------------------------------------------------------------

template <class R> struct Field {
    std::string_view key;
    Status (*read)(const json&, R&);
    // Only request_fields sets this; in every other table a missing key leaves the struct default.
    bool required = false;
};

// Reads R from an object's members (in the order given), field by field.
template <class R, class Members>
std::expected<R, std::string> read_members(const Members& members,
                                           std::span<const Field<R>> fields) {
    // Value-initialised so that fields absent from the input keep their defaults.
    R record{};
    std::vector<bool> seen(fields.size(), false);
    // Keys not in the table are skipped without error. Members are read in the order given, so the
    // reported failure depends on key order.
    for (const auto& [key, value] : members) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) {
                continue;
            }
            // nlohmann objects hold each key once, so this can only fire for the member list built
            // by the JsonNode overload of read_assign_request.
            if (seen[i]) {
                return Fail("duplicate field `" + std::string(key) + "`");
            }
            seen[i] = true;
            if (auto st = fields[i].read(value, record); !st) {
                return Fail(std::move(st.error()));
            }
            break;
        }
    }
    // Runs after every member has been read, so a type error on a present key is reported before a
    // missing field.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) {
            return Fail("missing field `" + std::string(fields[i].key) + "`");
        }
    }
    return record;
}

// Reads R from an object (by keys, in the object's key order) or an array
// (by position). `exact_length` names the array form's expectation when every
// field is required in it; otherwise missing trailing values take defaults.
template <class R>
std::expected<R, std::string> read_record(const json& v, std::string_view kind,
                                          std::span<const Field<R>> fields,
                                          std::string_view exact_length = {}) {
    if (v.is_object()) {
        return read_members<R>(v.items(), fields);
    }
    R record{};
    if (v.is_array()) {
        const std::size_t n = v.size();
        // Positions follow table order. For AssignRequest, [["2024-01-01"], true] reads weeks and
        // overwrite, then fails the length check with "invalid length 2, expected struct
        // AssignRequest with 4 elements". Element type errors are reported before length errors.
        for (std::size_t i = 0; i < n && i < fields.size(); ++i) {
            if (auto st = fields[i].read(v[i], record); !st) {
                return Fail(std::move(st.error()));
            }
        }
        if (n < fields.size() && !exact_length.empty()) {
            return Fail("invalid length " + std::to_string(n) + ", expected " +
                        std::string(exact_length));
        }
        // Extra elements fail even though every field has already been read.
        if (n > fields.size()) {
            return Fail("invalid length " + std::to_string(n) +
                        ", expected fewer elements in array");
        }
        return record;
    }
    // Strings, numbers, booleans and null end here, as in "invalid type: null, expected struct
    // Week".
    return Fail(invalid_type(v, kind));
}

template <class T, class Reader>
Status read_optional_record(const json& v, std::optional<T>& out, Reader reader) {
    // null gives nothing; any other value goes through the reader, so midweek: false fails as a
    // wrong type.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    auto record = reader(v);
    if (!record) {
        return Fail(std::move(record.error()));
    }
    out = std::move(*record);
    return {};
}

constexpr Field<Away> away_fields[] = {
    {"from", [](const json& v, Away& r) { return read_text(v, r.from); }},
    {"to", [](const json& v, Away& r) { return read_text(v, r.to); }},
    {"meetings", [](const json& v, Away& r) { return read_opt_text(v, r.meetings); }},
};

constexpr Field<Outgoing> outgoing_fields[] = {
    {"date", [](const json& v, Outgoing& r) { return read_text(v, r.date); }},
};

constexpr Field<Person> person_fields[] = {
    {"id", [](const json& v, Person& r) { return read_text(v, r.id); }},
    {"gender", [](const json& v, Person& r) { return read_text(v, r.gender); }},
    {"privileges", [](const json& v, Person& r) { return read_text_list(v, r.privileges); }},
    {"active", [](const json& v, Person& r) { return read_bool(v, r.active); }},
    {"away", [](const json& v, Person& r) { return read_record_list(v, r.away, read_away); }},
    {"outgoing",
     [](const json& v, Person& r) { return read_record_list(v, r.outgoing, read_outgoing); }},
    {"studentTypes", [](const json& v, Person& r) { return read_text_list(v, r.studentTypes); }},
    {"room", [](const json& v, Person& r) { return read_opt_text(v, r.room); }},
    {"familyId", [](const json& v, Person& r) { return read_opt_text(v, r.familyId); }},
};

constexpr Field<Part> part_fields[] = {
    {"n", [](const json& v, Part& r) { return read_u32(v, r.n); }},
    {"kind", [](const json& v, Part& r) { return read_text(v, r.kind); }},
    {"title", [](const json& v, Part& r) { return read_text(v, r.title); }},
    {"maleOnly", [](const json& v, Part& r) { return read_bool(v, r.maleOnly); }},
};

constexpr Field<Midweek> midweek_fields[] = {
    {"parts", [](const json& v, Midweek& r) { return read_record_list(v, r.parts, read_part); }},
};

constexpr Field<Weekend> weekend_fields[] = {
    {"visitingSpeaker",
     [](const json& v, Weekend& r) -> Status {
         // The raw JSON is kept as it is; null is the only value that counts as absent.
         if (v.is_null()) {
             r.visitingSpeaker.reset();
         } else {
             r.visitingSpeaker = v;
         }
         return {};
     }},
};

constexpr Field<Week> week_fields[] = {
    {"weekOf", [](const json& v, Week& r) { return read_text(v, r.weekOf); }},
    {"event", [](const json& v, Week& r) { return read_opt_text(v, r.event); }},
    {"midweek",
     [](const json& v, Week& r) { return read_optional_record(v, r.midweek, read_midweek); }},
    {"weekend",
     [](const json& v, Week& r) { return read_optional_record(v, r.weekend, read_weekend); }},
};

// weeks, overwrite and apply must be present in the object form; meetings may be missing or null,
// and both give nothing.
constexpr Field<AssignRequest> request_fields[] = {
    {"weeks", [](const json& v, AssignRequest& r) { return read_text_list(v, r.weeks); }, true},
    {"overwrite", [](const json& v, AssignRequest& r) { return read_bool(v, r.overwrite); }, true},
    {"meetings",
     [](const json& v, AssignRequest& r) -> Status {
         if (v.is_null()) {
             r.meetings.reset();
             return {};
         }
         std::vector<std::string> list;
         if (auto st = read_text_list(v, list); !st) {
             return st;
         }
         r.meetings = std::move(list);
         return {};
     }},
    {"apply", [](const json& v, AssignRequest& r) { return read_bool(v, r.apply); }, true},
};

constexpr std::string_view request_kind = "struct AssignRequest";
// The array form needs all four elements, meetings included, although the object form may leave
// meetings out.
constexpr std::string_view request_length = "struct AssignRequest with 4 elements";

} // namespace

// Names a value by its JSON type for invalid_type texts. Arrays and binary values both read
// "sequence", and a discarded value falls through to "unit value".
std::string describe_json_value(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
        return "string " + quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
    case json::value_t::binary:
        return "sequence";
    case json::value_t::object:
        return "map";
    case json::value_t::discarded:
        break;
    }
    return "unit value";
}

std::expected<Away, std::string> read_away(const json& value) {
    return read_record<Away>(value, "struct Away", away_fields);
}

std::expected<Outgoing, std::string> read_outgoing(const json& value) {
    return read_record<Outgoing>(value, "struct Outgoing", outgoing_fields);
}

std::expected<Person, std::string> read_person(const json& value) {
    return read_record<Person>(value, "struct Person", person_fields);
}

std::expected<Part, std::string> read_part(const json& value) {
    return read_record<Part>(value, "struct Part", part_fields);
}

std::expected<Midweek, std::string> read_midweek(const json& value) {
    return read_record<Midweek>(value, "struct Midweek", midweek_fields);
}

std::expected<Weekend, std::string> read_weekend(const json& value) {
    return read_record<Weekend>(value, "struct Weekend", weekend_fields);
}

std::expected<Week, std::string> read_week(const json& value) {
    return read_record<Week>(value, "struct Week", week_fields);
}

std::expected<AssignRequest, std::string> read_assign_request(const util::JsonNode& node) {
    // Members are visited in ascending byte order of their keys, a key given
    // twice kept twice so that the second is seen.
    if (const auto* members = std::get_if<util::JsonNode::Members>(&node.value)) {
        // Each member is converted on its own, so duplicate keys survive; a whole-node conversion
        // would merge them into one object.
        std::vector<std::pair<std::string_view, json>> converted;
        converted.reserve(members->size());
        for (const auto& [key, value] : *members) {
            converted.emplace_back(key, util::to_json(value));
        }
        std::stable_sort(converted.begin(), converted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // read_members reports a duplicate as "duplicate field" before any missing-field check.
        return read_members<AssignRequest>(converted, request_fields);
    }
    // Arrays and wrong types go through the nlohmann form and follow read_record's positional and
    // type rules.
    return read_assign_request(util::to_json(node));
}

std::expected<AssignRequest, std::string> read_assign_request(const json& value) {
    return read_record<AssignRequest>(value, request_kind, request_fields, request_length);
}

// The map key is ignored; a person's id comes from the value's own "id" field. Output follows the
// ascending key order of the root map.
std::vector<Person> read_people(const RootMap& people) {
    std::vector<Person> out;
    out.reserve(people.size());
    for (const auto& [key, value] : people) {
        if (auto person = read_person(value)) {
            out.push_back(std::move(*person));
        }
    }
    return out;
}

// Weeks are keyed by the root map key, not by their weekOf text.
Programs read_programs(const RootMap& programs) {
    Programs out;
    out.reserve(programs.size());
    for (const auto& [key, value] : programs) {
        if (auto week = read_week(value)) {
            out.emplace(key, std::move(*week));
        }
    }
    return out;
}

Assignments read_assignments(const RootMap& assignments) {
    Assignments out;
    out.reserve(assignments.size());
    // Every key gets an entry, even one whose value is not an object; such an entry has no
    // personId and named false. {"name": ""} also gives named false.
    for (const auto& [key, value] : assignments) {
        StoredAssignment entry;
        if (value.is_object()) {
            auto person = value.find("personId");
            if (person != value.end() && person->is_string()) {
                entry.personId = person->get<std::string>();
            }
            auto name = value.find("name");
            entry.named = name != value.end() && name->is_string() &&
                          !name->get_ref<const std::string&>().empty();
        }
        out.emplace(key, std::move(entry));
    }
    return out;
}

} // namespace schedule
