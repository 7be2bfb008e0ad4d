#pragma once

// What this computer wrote into records of the root maps that the other
// members may not have seen yet: for each key, the value the writes started
// from (base), the value last written (mine) and the ids of the last writes.
// When another computer's concurrent write of the key wins, the document
// store merges these writes onto the winner. Kept on disk beside the
// document (journal_log), so that a computer that was offline merges after a
// restart; the journal says which keys changed since the last save, so that
// a save writes only those.

#include "util/error.hpp"
#include "ydoc/doc.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
    std::uint64_t order = 0; // the order of the last change, oldest first
};

using JournalKey = std::pair<std::string, std::string>; // map, key

// What changed since the last take_changes, as JSON: an entry's value, none
// for one retired; a journal-wide value, none for one removed.
struct JournalChanges {
    std::vector<std::pair<JournalKey, std::optional<nlohmann::json>>> entries;
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> extras;
    bool empty() const { return entries.empty() && extras.empty(); }
};

class WriteJournal {
  public:
    static constexpr std::size_t writes_kept = 8;
    static constexpr std::size_t known_kept = 16;

    const JournalEntry* find(std::string_view map, std::string_view key) const;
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
    // Oldest change first.
    std::vector<const JournalEntry*> entries() const;
    // Puts an entry read back from the disk in place of the key's.
    void put(JournalEntry entry);

    // Journal-wide values by name (an object); none: removes it.
    const nlohmann::json& extras() const { return extras_; }
    void set_extra(const std::string& name, std::optional<nlohmann::json> value);

    // The entries and extras changed since the last call (all of them at
    // first), and from now on none.
    JournalChanges take_changes();

    // An entry as the file holds it, and back: anything but what entry_json
    // writes is refused.
    static nlohmann::json entry_json(const JournalEntry& e);
    static std::expected<JournalEntry, util::Error> entry_from_json(const nlohmann::json& e);

  private:
    void touch(const JournalKey& k) { changed_.insert(k); }
    std::map<JournalKey, JournalEntry> entries_;
    std::uint64_t next_order_ = 0;
    nlohmann::json extras_ = nlohmann::json::object();
    std::set<JournalKey> changed_;
    std::set<std::string> changed_extras_;
};

} // namespace docstore
