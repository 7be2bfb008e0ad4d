#pragma once

// The scheduler's own view of the shared document and of the request of the
// automatic assignment: only the fields it uses, read leniently about missing
// keys and strictly about types.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/strict_json.hpp"

namespace schedule {

// A root map as the document store hands it out: keys in ascending byte order.
using RootMap = std::map<std::string, nlohmann::json>;

struct Away {
    std::string from;
    std::string to;
    std::optional<std::string> meetings;
};

struct Outgoing {
    std::string date;
};

struct Person {
    std::string id;
    std::string gender;
    std::vector<std::string> privileges;
    bool active = false;
    std::vector<Away> away;
    std::vector<Outgoing> outgoing;
    std::vector<std::string> studentTypes;
    std::optional<std::string> room;
    std::optional<std::string> familyId;
};

struct Part {
    std::uint32_t n = 0;
    std::string kind;
    std::string title;
    bool maleOnly = false;
};

struct Midweek {
    std::vector<Part> parts;
};

struct Weekend {
    // Any value but null; false, 0 and "" count as present.
    std::optional<nlohmann::json> visitingSpeaker;
};

struct Week {
    std::string weekOf;
    std::optional<std::string> event;
    std::optional<Midweek> midweek;
    std::optional<Weekend> weekend;
};

struct AssignRequest {
    std::vector<std::string> weeks;
    bool overwrite = false;
    std::optional<std::vector<std::string>> meetings;
    bool apply = false;
};

// One entry of the root map `assignments` as the scheduler sees it.
struct StoredAssignment {
    // Present exactly when the value is an object whose `personId` is a text.
    std::optional<std::string> personId;
    // A non-empty typed `name` (a visiting speaker typed by hand): the slot is
    // taken even when no person from `people` holds it.
    bool named = false;
};

using Programs = std::unordered_map<std::string, Week>;
using Assignments = std::unordered_map<std::string, StoredAssignment>;

// Record readers: the record, or the reader's failure text.
std::expected<Person, std::string> read_person(const nlohmann::json& value);
std::expected<Away, std::string> read_away(const nlohmann::json& value);
std::expected<Outgoing, std::string> read_outgoing(const nlohmann::json& value);
std::expected<Week, std::string> read_week(const nlohmann::json& value);
std::expected<Midweek, std::string> read_midweek(const nlohmann::json& value);
std::expected<Weekend, std::string> read_weekend(const nlohmann::json& value);
std::expected<Part, std::string> read_part(const nlohmann::json& value);
// The request is read by the shared strict rules; give it the node of a strictly
// parsed text to have a key given twice refused.
std::expected<AssignRequest, std::string> read_assign_request(const util::JsonNode& node);
std::expected<AssignRequest, std::string> read_assign_request(const nlohmann::json& value);

// Document readers. Unreadable entries are left out without a word.
std::vector<Person> read_people(const RootMap& people);
Programs read_programs(const RootMap& programs);
Assignments read_assignments(const RootMap& assignments);

// How a value is named in a wrong-type text: "null", "integer `3`", "map", ...
std::string describe_json_value(const nlohmann::json& value);

} // namespace schedule
