#pragma once

// What this computer wrote into records of the root maps that the other
// members may not have seen yet: for each key, the value the writes started
// from (base), the value last written (mine) and the ids of the last writes.
// When another computer's concurrent write of the key wins, the document
// store merges these writes onto the winner. Kept on disk beside the
// document, so that a computer that was offline merges after a restart.

#include "util/error.hpp"
#include "ydoc/doc.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace docstore {

struct JournalWrite {
    ydoc::ItemId id;
    nlohmann::json value;
};

struct JournalEntry {
    std::string map;
    std::string key;
    std::optional<nlohmann::json> base; // none: the key held nothing
    nlohmann::json mine;
    std::int64_t at = 0;            // local time of the last write, ms since 1970
    std::vector<JournalWrite> ours; // the last few writes, oldest first
    // Values the key held here lately (the base's item included), oldest
    // first: the merge's base is the newest of them that both our last
    // write and the winner descend from.
    std::vector<JournalWrite> known;
    std::uint64_t order = 0; // for dropping the oldest first
};

class WriteJournal {
  public:
    static constexpr std::size_t max_entries = 5000;
    static constexpr std::size_t max_bytes = std::size_t{8} << 20;
    static constexpr std::size_t writes_kept = 8;
    static constexpr std::size_t known_kept = 16;

    JournalEntry* find(std::string_view map, std::string_view key);
    // A local write of the key: a new entry from `base`, or the newest value
    // of the entry not yet retired (whose base stays).
    // `known`: values the key held here before, oldest first (a new entry
    // starts from them); `base_id` the item of `base`.
    void record(std::string_view map, std::string_view key, std::optional<nlohmann::json> base,
                std::optional<ydoc::ItemId> base_id, nlohmann::json mine, ydoc::ItemId id,
                std::int64_t at, const std::vector<JournalWrite>& known = {});
    // A value the key held here, replaced now.
    void remember(std::string_view map, std::string_view key, ydoc::ItemId id,
                  const nlohmann::json& value);
    void retire(std::string_view map, std::string_view key);
    // Retires every entry for which `done` holds.
    void retire_if(const std::function<bool(const JournalEntry&)>& done);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<const JournalEntry*> entries() const;

    // Compact JSON, at most max_bytes (the oldest entries left out).
    std::string to_text() const;
    // Strict JSON in the form to_text writes; anything else is refused whole.
    static std::expected<WriteJournal, util::Error> from_text(std::string_view text);

  private:
    void bound();
    std::map<std::pair<std::string, std::string>, JournalEntry> entries_;
    std::uint64_t next_order_ = 0;
};

} // namespace docstore
