#pragma once

// The three-way merge of one record of a root map: what this computer wrote
// (mine) against what another wrote meanwhile (theirs), both made from
// `base`. Objects merge member by member; lists merge element by element,
// never by position; a member that both changed to different values keeps
// the winning side's value and is reported.
//
// The merge is symmetric: swapping mine and theirs gives the same value (list
// order included) and the same conflicts with `dropped` mirrored, so the two
// computers that merge the same pair write the same record.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docstore {

// A value one side wrote that the merge did not keep as that side wrote it.
struct MergeConflict {
    enum class Side { Mine, Theirs };

    // Dotted path in the record ("phone", "weekend.talkTitle"; "" = the whole
    // value). A member inside a list element that has an identity is named by
    // the list's path, then `id=<id>` or, for a programme's parts, `n=<n>`:
    // "midweek.parts.n=3.title". A removal names the list: "away".
    std::string field;
    nlohmann::json kept;         // null when the kept side has no value there
    Side dropped = Side::Theirs; // whose value was dropped: that computer is told
    // An element that one side removed and the other edited: kept with the
    // edit, `kept` is the element, `dropped` the side that removed it.
    bool removal = false;
};

struct Merged {
    nlohmann::json value;
    std::vector<MergeConflict> conflicts;
};

// `map` chooses the record's clock of the edit: `updatedAt` (people,
// programs), `at` (assignments). The clock is the max of both and never a
// conflict.
//
// The side that wins the record wins every conflict and gives the order of
// list elements: the later clock; `mine_local_at` stands for mine's clock
// when mine has none and theirs has one. Equal clocks, or a clock missing on
// theirs or on both, are a tie, won by the side whose whole record's compact
// JSON text (members in ascending key order) is the greater in byte order.
//
// An assignment whose assignee both changed is taken whole from the winning
// side. `base` none: the key held nothing.
//
// List elements are the same element on both sides by their identity: a
// text member `id`, a programme part's number `n`, else the whole value.
// Elements with an identity merge member by member; one removed on one side
// and edited on the other is kept with the edit and reported. Without an
// identity an edit is a removal and an addition; an addition at the index of
// one of its side's removals reports that removal's element as edited when
// the other side removed it or put another element in its place (both kept,
// each reported as the other side's removal). Lists of numbers or of texts that were sorted on
// both sides stay sorted.
Merged merge3(std::string_view map, const std::optional<nlohmann::json>& base,
              const nlohmann::json& mine, const nlohmann::json& theirs, std::int64_t mine_local_at);

} // namespace docstore
