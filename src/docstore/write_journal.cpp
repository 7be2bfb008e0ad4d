/*
 * Holds, in memory, the journal of local writes to root-map keys, each key's chain of held values,
 * and three journal-wide lists (own clients, shown notices, merge parents), and converts each to
 * and from the JSON the file holds. Every mutation marks what it touched in changed_,
 * changed_chains_ or changed_extras_; take_changes turns those marks into JSON and clears them, so
 * a save writes only what changed. record and record_delete create or update entries, and a
 * deletion waits in unsealed_ until seal_deletions gives it a later write id. The readers build
 * the whole value first and refuse it entirely on any malformed part.
 */
#include "docstore/write_journal.hpp"

#include "util/strict_json.hpp"

#include <algorithm>

namespace docstore {

using nlohmann::json;

namespace {

using Key = std::pair<std::string, std::string>;

// Reads {client, clock} when both are unsigned integers. Anything else, including a negative or
// fractional number, yields none, which the readers turn into a malformed error.
std::optional<ydoc::ItemId> read_id(const json& w) {
    if (!w.is_object())
        return std::nullopt;
    auto c = w.find("client");
    auto k = w.find("clock");
    if (c == w.end() || k == w.end() || !c->is_number_unsigned() || !k->is_number_unsigned())
        return std::nullopt;
    return ydoc::ItemId{c->get<std::uint64_t>(), k->get<std::uint64_t>()};
}

json id_json(ydoc::ItemId id) {
    return {{"client", id.client}, {"clock", id.clock}};
}

// Keeps the writes in the entry's order, oldest first.
json writes_json(const std::vector<JournalWrite>& writes) {
    json out = json::array();
    for (const auto& w : writes)
        out.push_back({{"client", w.id.client}, {"clock", w.id.clock}, {"value", w.value}});
    return out;
}

} // namespace

// Optional members are written only when set, so an absent base reads back as "the key held
// nothing". deletedBy goes out only with deleted. order is not written; put gives each loaded
// entry a new one.
json WriteJournal::entry_json(const JournalEntry& e) {
    json out = {{"map", e.map},
                {"key", e.key},
                {"mine", e.mine},
                {"at", e.at},
                {"ours", writes_json(e.ours)}};
    if (e.base)
        out["base"] = *e.base;
    if (e.base_id)
        out["baseId"] = id_json(*e.base_id);
    if (e.deleted) {
        out["deleted"] = true;
        out["deletedBy"] = e.deleted_by;
    }
    if (e.seal)
        out["seal"] = id_json(*e.seal);
    return out;
}

namespace {

// origin and replaced_by are written only when known, under "origin" and "by", the names set_chain
// reads.
json link_json(const ChainLink& l) {
    json out = {{"client", l.id.client}, {"clock", l.id.clock}, {"value", l.value}};
    if (l.origin)
        out["origin"] = id_json(*l.origin);
    if (l.replaced_by)
        out["by"] = id_json(*l.replaced_by);
    return out;
}

} // namespace

// Marks the entry changed even if the caller only reads it, because the pointer allows edits. The
// const overload leaves the marks alone, so using it keeps the next save from rewriting the entry.
JournalEntry* WriteJournal::find(std::string_view map, std::string_view key) {
    auto f = entries_.find(Key(map, key));
    if (f == entries_.end())
        return nullptr;
    changed_.insert(f->first); // the caller may change it
    return &f->second;
}

const JournalEntry* WriteJournal::find(std::string_view map, std::string_view key) const {
    auto f = entries_.find(Key(map, key));
    return f == entries_.end() ? nullptr : &f->second;
}

// base and base_id are applied only when try_emplace created the entry. Later writes to a live
// entry keep the value the writes started from, which merging needs.
JournalEntry& WriteJournal::entry_for(std::string_view map, std::string_view key,
                                      std::optional<json> base,
                                      std::optional<ydoc::ItemId> base_id) {
    auto [f, fresh] = entries_.try_emplace(Key(map, key));
    changed_.insert(f->first);
    JournalEntry& e = f->second;
    if (fresh) {
        e.map = map;
        e.key = key;
        e.base = std::move(base);
        e.base_id = base_id;
    }
    return e;
}

// Example: with writes_kept 8, a ninth write drops the oldest id, so ours never grows beyond 8.
// The fresh order number puts this key after every earlier change in entries() and take_changes.
void WriteJournal::record(std::string_view map, std::string_view key, std::optional<json> base,
                          std::optional<ydoc::ItemId> base_id, json mine, ydoc::ItemId id,
                          std::int64_t at) {
    JournalEntry& e = entry_for(map, key, std::move(base), base_id);
    // A write after a local deletion turns the entry back into a write: the deleted item, its seal
    // and its place in unsealed_ go. base stays as the entry already had it.
    if (e.deleted) {
        e.deleted = false;
        e.seal.reset();
        e.ours.clear();
        unsealed_.erase(Key(map, key));
    }
    e.order = next_order_++;
    e.at = at;
    e.ours.push_back({id, mine});
    if (e.ours.size() > writes_kept)
        e.ours.erase(e.ours.begin());
    e.mine = std::move(mine);
}

// The deleted value and item become base and base_id only when the key had no entry; an existing
// entry keeps its base. ours shrinks to the deleted item with value null, and the key waits in
// unsealed_ for the next seal_deletions.
void WriteJournal::record_delete(std::string_view map, std::string_view key, ydoc::ItemId item,
                                 std::optional<json> value, std::int64_t at, std::uint64_t by) {
    JournalEntry& e = entry_for(map, key, std::move(value), item);
    e.deleted = true;
    e.deleted_by = by;
    e.seal.reset();
    e.mine = nullptr;
    e.ours = {{item, nullptr}};
    e.order = next_order_++;
    e.at = at;
    unsealed_.insert(Key(map, key));
}

// Gives every deletion recorded since the previous call the same seal id. Keys that are no longer
// present or no longer deleted are skipped, and the waiting set is emptied either way.
void WriteJournal::seal_deletions(ydoc::ItemId id) {
    for (const Key& k : unsealed_)
        if (auto f = entries_.find(k); f != entries_.end() && f->second.deleted) {
            f->second.seal = id;
            changed_.insert(k);
        }
    unsealed_.clear();
}

// Marks the key only when an entry existed, so that the next take_changes reports it as retired
// (null).
void WriteJournal::retire(std::string_view map, std::string_view key) {
    if (entries_.erase(Key(map, key)))
        changed_.insert(Key(map, key));
    unsealed_.erase(Key(map, key));
}

// Each erased key gets the same bookkeeping as retire: it leaves unsealed_ and is marked changed.
void WriteJournal::retire_if(const std::function<bool(const JournalEntry&)>& done) {
    std::erase_if(entries_, [&](const auto& kv) {
        if (!done(kv.second))
            return false;
        unsealed_.erase(kv.first);
        changed_.insert(kv.first);
        return true;
    });
}

// Pointers into entries_, oldest change first. A pointer stays valid until its entry is erased.
std::vector<const JournalEntry*> WriteJournal::entries() const {
    std::vector<const JournalEntry*> out;
    out.reserve(entries_.size());
    for (const auto& [k, e] : entries_)
        out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->order < b->order; });
    return out;
}

// The function-local empty vector lets a missing key return a reference without inserting into
// chains_.
const std::vector<ChainLink>& WriteJournal::chain(std::string_view map,
                                                  std::string_view key) const {
    static const std::vector<ChainLink> none;
    auto f = chains_.find(Key(map, key));
    return f == chains_.end() ? none : f->second;
}

// The chain is marked changed even when the link already existed. A match by id only fills in
// origin or replaced_by when the new link carries them; it never clears them and never changes the
// value.
void WriteJournal::add_link(std::string_view map, std::string_view key, ChainLink link) {
    auto& links = chains_[Key(map, key)];
    changed_chains_.insert(Key(map, key));
    // The newest links are the ones met again.
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        if (it->id == link.id) {
            if (link.origin)
                it->origin = link.origin;
            if (link.replaced_by)
                it->replaced_by = link.replaced_by;
            return;
        }
    links.push_back(std::move(link));
}

// Only the links older than the last links_kept are candidates. Example: 20 links give older = 4,
// so among links 0 to 3, those whose replaced_by is known and held are dropped, while links 4 to
// 19 stay. A key for which open holds, or that has 16 links or fewer, is untouched.
bool WriteJournal::prune_chains(
    const std::function<bool(ydoc::ItemId)>& held,
    const std::function<bool(const std::string&, const std::string&)>& open) {
    bool dropped = false;
    for (auto it = chains_.begin(); it != chains_.end();) {
        auto& links = it->second;
        const std::size_t older = links.size() > links_kept ? links.size() - links_kept : 0;
        if (older == 0 || open(it->first.first, it->first.second)) {
            ++it;
            continue;
        }
        std::size_t i = 0;
        // i counts positions visited, dropped or not, so only links within the first `older` can
        // match.
        if (std::erase_if(links, [&](const ChainLink& l) {
                return i++ < older && l.replaced_by && held(*l.replaced_by);
            }) > 0) {
            dropped = true;
            changed_chains_.insert(it->first);
        }
        it = links.empty() ? chains_.erase(it) : std::next(it);
    }
    return dropped;
}

// Returns true, and stores now, for a new client or when the stored time is at least a day old.
// Refreshing keeps a used client from expiring in forget_before, while its entry is marked changed
// at most once a day. Example: noted at 0, then again at 3,600,000, it returns false and keeps 0.
bool WriteJournal::note_own_client(std::uint64_t client, std::int64_t now) {
    auto [f, fresh] = own_clients_.try_emplace(client, now);
    // A day's precision is enough to forget it after months.
    if (!fresh && now - f->second < 24 * 3600 * 1000)
        return false;
    f->second = now;
    changed_extras_.insert("clients");
    return true;
}

// Joins with any parents already recorded for the same write: new ids are appended without
// duplicates, and at keeps the later time.
void WriteJournal::add_merge_parents(ydoc::ItemId merged, const std::vector<ydoc::ItemId>& parents,
                                     std::int64_t at) {
    auto& p = merge_parents_[{merged.client, merged.clock}];
    for (ydoc::ItemId id : parents)
        if (std::find(p.ids.begin(), p.ids.end(), id) == p.ids.end())
            p.ids.push_back(id);
    p.at = std::max(p.at, at);
    changed_extras_.insert("mergeParents");
}

// Null when no parents are recorded for the write. The pointer refers into merge_parents_.
const std::vector<ydoc::ItemId>* WriteJournal::merge_parents(ydoc::ItemId merged) const {
    auto f = merge_parents_.find({merged.client, merged.clock});
    return f == merge_parents_.end() ? nullptr : &f->second.ids;
}

// Each list is marked changed only when something was removed. Example: with now 6,000,000,000 and
// remembered_ms 5,184,000,000, times below 816,000,000 go.
void WriteJournal::forget_before(std::int64_t now) {
    if (std::erase_if(merge_parents_,
                      [&](const auto& kv) { return kv.second.at < now - remembered_ms; }))
        changed_extras_.insert("mergeParents");
    if (std::erase_if(own_clients_,
                      [&](const auto& kv) { return kv.second < now - remembered_ms; }))
        changed_extras_.insert("clients");
    if (std::erase_if(shown_, [&](const auto& kv) { return kv.second < now - remembered_ms; }))
        changed_extras_.insert("shown");
}

// Requires map, key, mine, an integer at and a non-empty ours; mine may be any JSON value, null
// included. Optional ids must read as ids, and deleted and deletedBy must have their types. Any
// wrong member refuses the whole entry. order stays 0 for put to set.
std::expected<JournalEntry, util::Error> WriteJournal::entry_from_json(const json& e) {
    const util::Error malformed("journal entry malformed");
    if (!e.is_object())
        return std::unexpected(malformed);
    auto map = e.find("map"), key = e.find("key"), mine = e.find("mine"), at = e.find("at"),
         ours = e.find("ours");
    if (map == e.end() || !map->is_string() || key == e.end() || !key->is_string() ||
        mine == e.end() || at == e.end() || !at->is_number_integer() || ours == e.end() ||
        !ours->is_array() || ours->empty())
        return std::unexpected(malformed);
    JournalEntry entry;
    entry.map = map->get<std::string>();
    entry.key = key->get<std::string>();
    entry.mine = *mine;
    entry.at = at->get<std::int64_t>();
    if (auto b = e.find("base"); b != e.end())
        entry.base = *b;
    // Once ids_ok is false, later id reads are skipped by the && and the entry is refused.
    bool ids_ok = true;
    if (auto b = e.find("baseId"); b != e.end())
        ids_ok = ids_ok && (entry.base_id = read_id(*b));
    if (auto s = e.find("seal"); s != e.end())
        ids_ok = ids_ok && (entry.seal = read_id(*s));
    if (auto d = e.find("deleted"); d != e.end()) {
        ids_ok = ids_ok && d->is_boolean();
        entry.deleted = d->is_boolean() && d->get<bool>();
    }
    if (auto d = e.find("deletedBy"); d != e.end()) {
        ids_ok = ids_ok && d->is_number_unsigned();
        entry.deleted_by = d->is_number_unsigned() ? d->get<std::uint64_t>() : 0;
    }
    if (!ids_ok)
        return std::unexpected(malformed);
    for (const json& w : *ours) {
        auto id = read_id(w);
        if (!id || !w.contains("value"))
            return std::unexpected(util::Error("journal write malformed"));
        entry.ours.push_back({*id, w["value"]});
    }
    // record never keeps more than writes_kept writes, so a longer list is refused rather than
    // trimmed.
    if (entry.ours.size() > writes_kept)
        return std::unexpected(util::Error("journal write malformed"));
    return entry;
}

// Replaces any entry of the key and gives it a new order, so entries put in sequence keep that
// sequence. unsealed_ is brought into line: a deleted entry without a seal waits for the next
// seal_deletions.
void WriteJournal::put(JournalEntry entry) {
    entry.order = next_order_++;
    Key k(entry.map, entry.key);
    changed_.insert(k);
    if (entry.deleted && !entry.seal)
        unsealed_.insert(k);
    else
        unsealed_.erase(k);
    entries_.insert_or_assign(std::move(k), std::move(entry));
}

// Keys come in map order, by map name and then key.
std::vector<JournalKey> WriteJournal::chain_keys() const {
    std::vector<JournalKey> out;
    for (const auto& [k, links] : chains_)
        out.push_back(k);
    return out;
}

json WriteJournal::chain_json(const JournalKey& k) const {
    json out = json::array();
    if (auto f = chains_.find(k); f != chains_.end())
        for (const auto& link : f->second)
            out.push_back(link_json(link));
    return out;
}

// Each link needs an id and a value; origin and by, when present, must read as ids. An empty list
// removes the key's chain, matching the empty array chain_json writes for none.
std::expected<void, util::Error> WriteJournal::set_chain(const JournalKey& k, const json& links) {
    const util::Error malformed("journal chain malformed");
    if (!links.is_array())
        return std::unexpected(malformed);
    std::vector<ChainLink> to;
    for (const json& l : links) {
        auto id = read_id(l);
        if (!id || !l.contains("value"))
            return std::unexpected(malformed);
        ChainLink link{*id, std::nullopt, l["value"], std::nullopt};
        if (auto o = l.find("origin"); o != l.end() && !(link.origin = read_id(*o)))
            return std::unexpected(malformed);
        if (auto b = l.find("by"); b != l.end() && !(link.replaced_by = read_id(*b)))
            return std::unexpected(malformed);
        to.push_back(std::move(link));
    }
    changed_chains_.insert(k);
    if (to.empty())
        chains_.erase(k);
    else
        chains_[k] = std::move(to);
    return {};
}

// An unknown name gives an empty array, which extras and take_changes treat as nothing held.
json WriteJournal::extra_json(const std::string& name) const {
    json out = json::array();
    if (name == "clients")
        for (const auto& [c, at] : own_clients_)
            out.push_back({{"client", c}, {"at", at}});
    else if (name == "shown")
        for (const auto& [k, at] : shown_)
            out.push_back({{"key", k}, {"at", at}});
    else if (name == "mergeParents")
        for (const auto& [m, p] : merge_parents_) {
            json ids = json::array();
            for (ydoc::ItemId id : p.ids)
                ids.push_back(id_json(id));
            out.push_back(
                {{"client", m.first}, {"clock", m.second}, {"at", p.at}, {"parents", ids}});
        }
    return out;
}

// Includes a list only when it is non-empty.
json WriteJournal::extras() const {
    json out = json::object();
    for (const char* name : {"clients", "mergeParents", "shown"})
        if (json v = extra_json(name); !v.empty())
            out[name] = std::move(v);
    return out;
}

// No value reads as an empty list, which clears the named list. The old contents are replaced only
// after every item has been read.
std::expected<void, util::Error> WriteJournal::set_extra(const std::string& name,
                                                         const std::optional<json>& value) {
    const util::Error malformed("journal value malformed");
    const json none = json::array();
    const json& list = value ? *value : none;
    if (!list.is_array())
        return std::unexpected(malformed);
    auto at_of = [](const json& o) -> std::optional<std::int64_t> {
        auto at = o.find("at");
        if (at == o.end() || !at->is_number_integer())
            return std::nullopt;
        return at->get<std::int64_t>();
    };
    // A list of {<field>, at} read into a map, or refused whole.
    auto read_times = [&]<class K>(const char* field, bool (json::*is_kind)() const noexcept,
                                   std::map<K, std::int64_t>& into) -> bool {
        std::map<K, std::int64_t> to;
        for (const json& c : list) {
            auto value = c.is_object() ? c.find(field) : c.end();
            auto at = c.is_object() ? at_of(c) : std::nullopt;
            if (!c.is_object() || value == c.end() || !((*value).*is_kind)() || !at)
                return false;
            // A repeated field value keeps the last time read.
            to[value->template get<K>()] = *at;
        }
        into = std::move(to);
        return true;
    };
    if (name == "clients") {
        if (!read_times("client", &json::is_number_unsigned, own_clients_))
            return std::unexpected(malformed);
    } else if (name == "shown") {
        if (!read_times("key", &json::is_string, shown_))
            return std::unexpected(malformed);
    } else if (name == "mergeParents") {
        // A merge write listed twice has its parent lists joined and the later time kept, as
        // add_merge_parents does.
        std::map<std::pair<std::uint64_t, std::uint64_t>, Parents> to;
        for (const json& m : list) {
            auto id = read_id(m);
            auto at = m.is_object() ? at_of(m) : std::nullopt;
            auto ids = m.is_object() ? m.find("parents") : m.end();
            if (!id || !at || ids == m.end() || !ids->is_array())
                return std::unexpected(malformed);
            Parents& p = to[{id->client, id->clock}];
            for (const json& j : *ids) {
                auto pid = read_id(j);
                if (!pid)
                    return std::unexpected(malformed);
                if (std::find(p.ids.begin(), p.ids.end(), *pid) == p.ids.end())
                    p.ids.push_back(*pid);
            }
            p.at = std::max(p.at, *at);
        }
        merge_parents_ = std::move(to);
    } else {
        // An unknown name is refused without changing anything.
        return std::unexpected(util::Error("journal value unknown"));
    }
    changed_extras_.insert(name);
    return {};
}

// A key that is marked but no longer in entries_ is reported as retired. Chains go out as their
// current JSON, where an empty array means none, and an empty journal-wide list goes out as none.
// The marks are cleared afterwards, so an immediate second call returns a value whose empty() is
// true.
JournalChanges WriteJournal::take_changes() {
    // Retired first, then the changed entries oldest change first, so that
    // the file read back holds them in the same order.
    JournalChanges out;
    std::vector<const JournalEntry*> changed;
    for (const Key& k : changed_) {
        auto f = entries_.find(k);
        if (f == entries_.end())
            out.entries.emplace_back(k, std::nullopt);
        else
            changed.push_back(&f->second);
    }
    std::sort(changed.begin(), changed.end(), [](auto* a, auto* b) { return a->order < b->order; });
    for (const JournalEntry* e : changed)
        out.entries.emplace_back(Key(e->map, e->key), entry_json(*e));
    for (const Key& k : changed_chains_)
        out.chains.emplace_back(k, chain_json(k));
    for (const std::string& name : changed_extras_) {
        json v = extra_json(name);
        out.extras.emplace_back(name, v.empty() ? std::nullopt : std::optional(std::move(v)));
    }
    changed_.clear();
    changed_chains_.clear();
    changed_extras_.clear();
    return out;
}

} // namespace docstore
