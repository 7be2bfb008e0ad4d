#pragma once

// What this computer wrote into records of the root maps that the other
// members may not have seen yet: for each key, the value the writes started
// from (base, kept as long as the entry lives), the value last written
// (mine) and the ids of the last writes. When another computer's concurrent
// write of the key wins, the document store merges these writes onto the
// winner. Beside the entries, per key, the values the key held here that a
// member could still write onto (the chain), so that the common ancestor of
// two concurrent writes is always found. Kept on disk beside the document,
// so that a computer that was offline merges after a restart (journal_log);
// the journal says what changed since the last save, so that a save writes
// only that.
//
// Persisted across a restart: every field of JournalEntry (base_id, deleted
// and seal included), every chain link (id, origin, value, replaced_by), the
// own clients with their last use, the merge notices already shown and the
// parents of merge writes.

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
    std::optional<ydoc::ItemId> base_id;
    nlohmann::json mine;
    // The key was deleted here: `ours` holds the deleted item (value null)
    // and `seal`, once known, a later write of ours; a member holding it
    // holds the deletion, as copies travel whole.
    bool deleted = false;
    std::optional<ydoc::ItemId> seal;
    std::uint64_t deleted_by = 0;   // the client told as the one that deleted
    std::int64_t at = 0;            // local time of the last write, ms since 1970
    std::vector<JournalWrite> ours; // the last few writes, oldest first
    std::uint64_t order = 0;        // the order of the last change, oldest first
};

// A value the key held here, or that was written onto it here and lost at
// once, with the write it was made onto and the one that replaced it.
struct ChainLink {
    ydoc::ItemId id;
    std::optional<ydoc::ItemId> origin;
    nlohmann::json value;
    std::optional<ydoc::ItemId> replaced_by;
};

using JournalKey = std::pair<std::string, std::string>; // map, key

// What changed since the last take_changes, as JSON: an entry's value, none
// for one retired; a key's chain (an empty list: none left); a journal-wide
// value by name, none for one emptied.
struct JournalChanges {
    std::vector<std::pair<JournalKey, std::optional<nlohmann::json>>> entries;
    std::vector<std::pair<JournalKey, nlohmann::json>> chains;
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> extras;
    bool empty() const { return entries.empty() && chains.empty() && extras.empty(); }
};

class WriteJournal {
  public:
    static constexpr std::size_t writes_kept = 8;
    // Links of a key kept whatever the members hold: a page's write may be
    // made onto a value this computer replaced a moment before.
    static constexpr std::size_t links_kept = 16;
    // Own clients and shown notices older than this are forgotten.
    static constexpr std::int64_t remembered_ms = std::int64_t{60} * 24 * 3600 * 1000;

    // The mutable one counts the entry as changed.
    JournalEntry* find(std::string_view map, std::string_view key);
    const JournalEntry* find(std::string_view map, std::string_view key) const;
    // A local write of the key: a new entry from `base` (the value of
    // `base_id`), or the newest value of the entry not yet retired (whose
    // base stays). A deleted entry written again is a write again.
    void record(std::string_view map, std::string_view key, std::optional<nlohmann::json> base,
                std::optional<ydoc::ItemId> base_id, nlohmann::json mine, ydoc::ItemId id,
                std::int64_t at);
    // A local deletion of the key whose live item was `item` holding `value`.
    void record_delete(std::string_view map, std::string_view key, ydoc::ItemId item,
                       std::optional<nlohmann::json> value, std::int64_t at, std::uint64_t by);
    // A local write `id` made after the deletions not yet sealed.
    void seal_deletions(ydoc::ItemId id);
    void retire(std::string_view map, std::string_view key);
    // Retires every entry for which `done` holds.
    void retire_if(const std::function<bool(const JournalEntry&)>& done);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<const JournalEntry*> entries() const;

    // The chain of a key (empty when none), in the order the links came.
    const std::vector<ChainLink>& chain(std::string_view map, std::string_view key) const;
    // Adds the link, or completes the one of the same id.
    void add_link(std::string_view map, std::string_view key, ChainLink link);
    // Drops the links whose replacing write every member holds (`held`),
    // beyond the last links_kept of each key.
    // The keys for which `open` holds keep every link. Whether any was dropped.
    bool prune_chains(const std::function<bool(ydoc::ItemId)>& held,
                      const std::function<bool(const std::string&, const std::string&)>& open);

    // A merge write `merged` holds the values of `parents` besides the
    // write it was made onto: it descends from them too.
    void add_merge_parents(ydoc::ItemId merged, const std::vector<ydoc::ItemId>& parents,
                           std::int64_t at);
    const std::vector<ydoc::ItemId>* merge_parents(ydoc::ItemId merged) const;
    bool has_merge_parents() const { return !merge_parents_.empty(); }

    // The clients this computer's writes were made with (the page's and the
    // store's, this run and earlier ones).
    // Whether the client is new here.
    bool note_own_client(std::uint64_t client, std::int64_t now);
    bool is_own_client(std::uint64_t client) const { return own_clients_.contains(client); }
    // The merge notices already shown here, by key in the merges map.
    bool shown(const std::string& key) const { return shown_.contains(key); }
    void mark_shown(const std::string& key, std::int64_t at) {
        shown_[key] = at;
        changed_extras_.insert("shown");
    }
    void forget_shown(const std::string& key) {
        if (shown_.erase(key))
            changed_extras_.insert("shown");
    }
    // Forgets own clients and shown notices older than remembered_ms.
    void forget_before(std::int64_t now);

    // Puts an entry read back from the disk in place of the key's.
    void put(JournalEntry entry);
    // Every key that has a chain.
    std::vector<JournalKey> chain_keys() const;
    // A key's chain as the file holds it, and back (an empty list: none).
    nlohmann::json chain_json(const JournalKey& k) const;
    std::expected<void, util::Error> set_chain(const JournalKey& k, const nlohmann::json& links);

    // The journal-wide values (own clients, shown notices, merge parents) by
    // name, those not empty; set_extra reads one back (none: emptied).
    nlohmann::json extras() const;
    std::expected<void, util::Error> set_extra(const std::string& name,
                                               const std::optional<nlohmann::json>& value);

    // What changed since the last call (everything at first), and from now
    // on nothing.
    JournalChanges take_changes();

    // An entry as the file holds it, and back: anything but what entry_json
    // writes is refused.
    static nlohmann::json entry_json(const JournalEntry& e);
    static std::expected<JournalEntry, util::Error> entry_from_json(const nlohmann::json& e);

  private:
    // The key's entry, made from `base` when new, and marked for the next save.
    JournalEntry& entry_for(std::string_view map, std::string_view key,
                            std::optional<nlohmann::json> base,
                            std::optional<ydoc::ItemId> base_id);
    nlohmann::json extra_json(const std::string& name) const;
    std::set<JournalKey> changed_;
    std::set<JournalKey> changed_chains_;
    std::set<std::string> changed_extras_;
    std::map<std::pair<std::string, std::string>, JournalEntry> entries_;
    std::map<std::pair<std::string, std::string>, std::vector<ChainLink>> chains_;
    std::set<std::pair<std::string, std::string>> unsealed_;
    std::map<std::uint64_t, std::int64_t> own_clients_;
    std::map<std::string, std::int64_t> shown_;
    struct Parents {
        std::vector<ydoc::ItemId> ids;
        std::int64_t at = 0;
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, Parents> merge_parents_;
    std::uint64_t next_order_ = 0;
};

} // namespace docstore
