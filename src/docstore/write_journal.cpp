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

json entry_json(const JournalEntry& e) {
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

} // namespace

JournalEntry* WriteJournal::find(std::string_view map, std::string_view key) {
    auto f = entries_.find(Key(map, key));
    return f == entries_.end() ? nullptr : &f->second;
}

namespace {

void add_known(JournalEntry& e, ydoc::ItemId id, const json& value) {
    if (std::any_of(e.known.begin(), e.known.end(), [&](auto& k) { return k.id == id; }))
        return;
    e.known.push_back({id, value});
    if (e.known.size() > WriteJournal::known_kept)
        e.known.erase(e.known.begin());
}

} // namespace

void WriteJournal::record(std::string_view map, std::string_view key, std::optional<json> base,
                          std::optional<ydoc::ItemId> base_id, json mine, ydoc::ItemId id,
                          std::int64_t at, const std::vector<JournalWrite>& known) {
    auto [f, fresh] = entries_.try_emplace(Key(map, key));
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
    bound();
}

void WriteJournal::remember(std::string_view map, std::string_view key, ydoc::ItemId id,
                            const json& value) {
    if (JournalEntry* e = find(map, key))
        add_known(*e, id, value);
}

void WriteJournal::retire(std::string_view map, std::string_view key) {
    entries_.erase(Key(map, key));
}

void WriteJournal::retire_if(const std::function<bool(const JournalEntry&)>& done) {
    std::erase_if(entries_, [&](const auto& kv) { return done(kv.second); });
}

std::vector<const JournalEntry*> WriteJournal::entries() const {
    std::vector<const JournalEntry*> out;
    out.reserve(entries_.size());
    for (const auto& [k, e] : entries_)
        out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->order < b->order; });
    return out;
}

void WriteJournal::bound() {
    while (entries_.size() > max_entries) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
            return a.second.order < b.second.order;
        });
        entries_.erase(oldest);
    }
}

std::string WriteJournal::to_text() const {
    // Newest first until the bound, then written oldest first.
    std::vector<const JournalEntry*> all = entries();
    std::vector<std::string> kept;
    std::size_t bytes = 2;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        std::string text = entry_json(**it).dump(-1, ' ', false, json::error_handler_t::replace);
        if (bytes + text.size() + 1 > max_bytes)
            break;
        bytes += text.size() + 1;
        kept.push_back(std::move(text));
    }
    std::string out = "[";
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (out.size() > 1)
            out += ',';
        out += *it;
    }
    out += ']';
    return out;
}

std::expected<WriteJournal, util::Error> WriteJournal::from_text(std::string_view text) {
    if (text.size() > max_bytes)
        return std::unexpected(util::Error("journal too large"));
    auto node = util::parse_strict_json(text);
    if (!node)
        return std::unexpected(node.error());
    json all = util::to_json(*node);
    if (!all.is_array())
        return std::unexpected(util::Error("journal is not a list"));
    WriteJournal out;
    for (const json& e : all) {
        auto map = e.find("map"), key = e.find("key"), mine = e.find("mine"), at = e.find("at"),
             ours = e.find("ours");
        if (!e.is_object() || map == e.end() || !map->is_string() || key == e.end() ||
            !key->is_string() || mine == e.end() || at == e.end() || !at->is_number_integer() ||
            ours == e.end() || !ours->is_array() || ours->empty())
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
        entry.order = out.next_order_++;
        Key k(entry.map, entry.key);
        out.entries_.insert_or_assign(std::move(k), std::move(entry));
    }
    out.bound();
    return out;
}

} // namespace docstore
