#pragma once

// The three-way merge of one record of a root map: what this computer wrote
// (mine) against what another wrote meanwhile (theirs), both made from
// `base`. Objects merge member by member, lists by element, and a member that
// both changed to different values keeps the later edit and is reported.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docstore {

// One member that both sides changed to different values.
struct MergeConflict {
    std::string field;   // dotted path in the record ("phone", "weekend.talkTitle"); "" = the value
    nlohmann::json kept; // null when the kept side has no value there
};

struct Merged {
    nlohmann::json value;
    std::vector<MergeConflict> conflicts;
};

// `map` chooses the record's clock of the edit: `updatedAt` (people,
// programs), `at` (assignments). The clock is the max of both and never a
// conflict. A conflict keeps mine only when mine's clock (`mine_local_at`
// when mine has none) is later than theirs; equal or unknown keeps theirs.
// An assignment whose assignee both changed is taken whole from the later
// side. `base` none: the key held nothing.
Merged merge3(std::string_view map, const std::optional<nlohmann::json>& base,
              const nlohmann::json& mine, const nlohmann::json& theirs, std::int64_t mine_local_at);

} // namespace docstore
