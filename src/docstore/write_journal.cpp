#include "docstore/write_journal.hpp"

#include "util/strict_json.hpp"

#include <algorithm>

namespace docstore {

using nlohmann::json;

namespace {

using Key = std::pair<std::string, std::string>;

std::optional<ydoc::ItemId> read_id(const json& w) {
    auto c = w.find("client");
    auto k = w.find("clock");
    if (c == w.end() || k == w.end() || !c->is_number_unsigned() || !k->is_number_unsigned())
        return std::nullopt;
    return ydoc::ItemId{c->get<std::uint64_t>(), k->get<std::uint64_t>()};
}

json writes_json(const std::vector<JournalWrite>& writes) {
    json out = json::array();
    for (const auto& w : writes)
        out.push_back({{"client", w.id.client}, {"clock", w.id.clock}, {"value", w.value}});
    return out;
}

} // namespace

json WriteJournal::entry_json(const JournalEntry& e) {
    json out = {{"map", e.map},
                {"key", e.key},
                {"mine", e.mine},
                {"at", e.at},
                {"ours", writes_json(e.ours)},
                {"known", writes_json(e.known)}};
    if (e.base)
        out["base"] = *e.base;
    return out;
}

std::expected<JournalEntry, util::Error> WriteJournal::entry_from_json(const json& e) {
    if (!e.is_object())
        return std::unexpected(util::Error("journal entry malformed"));
    auto map = e.find("map"), key = e.find("key"), mine = e.find("mine"), at = e.find("at"),
         ours = e.find("ours");
    if (map == e.end() || !map->is_string() || key == e.end() || !key->is_string() ||
        mine == e.end() || at == e.end() || !at->is_number_integer() || ours == e.end() ||
        !ours->is_array() || ours->empty())
        return std::unexpected(util::Error("journal entry malformed"));
    JournalEntry entry;
    entry.map = map->get<std::string>();
    entry.key = key->get<std::string>();
    entry.mine = *mine;
    entry.at = at->get<std::int64_t>();
    if (auto b = e.find("base"); b != e.end())
        entry.base = *b;
    auto read_writes = [](const json& list, std::vector<JournalWrite>& out) {
        if (!list.is_array())
            return false;
        for (const json& w : list) {
            auto id = w.is_object() ? read_id(w) : std::nullopt;
            if (!id || !w.contains("value"))
                return false;
            out.push_back({*id, w["value"]});
        }
        return true;
    };
    auto known = e.find("known");
    if (!read_writes(*ours, entry.ours) ||
        (known != e.end() && !read_writes(*known, entry.known)) ||
        entry.ours.size() > writes_kept || entry.known.size() > known_kept)
        return std::unexpected(util::Error("journal write malformed"));
    return entry;
}

const JournalEntry* WriteJournal::find(std::string_view map, std::string_view key) const {
    auto f = entries_.find(Key(map, key));
    return f == entries_.end() ? nullptr : &f->second;
}

namespace {

// Whether the value was new to the entry.
bool add_known(JournalEntry& e, ydoc::ItemId id, const json& value) {
    if (std::any_of(e.known.begin(), e.known.end(), [&](auto& k) { return k.id == id; }))
        return false;
    e.known.push_back({id, value});
    if (e.known.size() > WriteJournal::known_kept)
        e.known.erase(e.known.begin());
    return true;
}

} // namespace

void WriteJournal::record(std::string_view map, std::string_view key, std::optional<json> base,
                          std::optional<ydoc::ItemId> base_id, json mine, ydoc::ItemId id,
                          std::int64_t at, const std::vector<JournalWrite>& known) {
    auto [f, fresh] = entries_.try_emplace(Key(map, key));
    touch(f->first);
    JournalEntry& e = f->second;
    if (fresh) {
        e.map = map;
        e.key = key;
        for (const auto& k : known)
            add_known(e, k.id, k.value);
        if (base && base_id)
            add_known(e, *base_id, *base);
        e.base = std::move(base);
    }
    e.order = next_order_++;
    e.at = at;
    e.ours.push_back({id, mine});
    if (e.ours.size() > writes_kept)
        e.ours.erase(e.ours.begin());
    e.mine = std::move(mine);
}

void WriteJournal::remember(std::string_view map, std::string_view key, ydoc::ItemId id,
                            const json& value) {
    auto f = entries_.find(Key(map, key));
    if (f == entries_.end())
        return;
    if (add_known(f->second, id, value)) {
        f->second.order = next_order_++;
        touch(f->first);
    }
}

void WriteJournal::retire(std::string_view map, std::string_view key) {
    auto f = entries_.find(Key(map, key));
    if (f == entries_.end())
        return;
    touch(f->first);
    entries_.erase(f);
}

void WriteJournal::retire_if(const std::function<bool(const JournalEntry&)>& done) {
    std::erase_if(entries_, [&](const auto& kv) {
        if (!done(kv.second))
            return false;
        touch(kv.first);
        return true;
    });
}

void WriteJournal::put(JournalEntry entry) {
    entry.order = next_order_++;
    Key k(entry.map, entry.key);
    touch(k);
    entries_.insert_or_assign(std::move(k), std::move(entry));
}

void WriteJournal::set_extra(const std::string& name, std::optional<json> value) {
    if (value)
        extras_[name] = std::move(*value);
    else if (!extras_.erase(name))
        return;
    changed_extras_.insert(name);
}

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
    for (const std::string& name : changed_extras_) {
        auto f = extras_.find(name);
        out.extras.emplace_back(name, f == extras_.end() ? std::nullopt : std::optional(*f));
    }
    changed_.clear();
    changed_extras_.clear();
    return out;
}

std::vector<const JournalEntry*> WriteJournal::entries() const {
    std::vector<const JournalEntry*> out;
    out.reserve(entries_.size());
    for (const auto& [k, e] : entries_)
        out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->order < b->order; });
    return out;
}

} // namespace docstore
