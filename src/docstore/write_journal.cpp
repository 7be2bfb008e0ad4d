#include "docstore/write_journal.hpp"

#include "util/strict_json.hpp"

#include <algorithm>

namespace docstore {

using nlohmann::json;

namespace {

using Key = std::pair<std::string, std::string>;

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

json link_json(const ChainLink& l) {
    json out = {{"client", l.id.client}, {"clock", l.id.clock}, {"value", l.value}};
    if (l.origin)
        out["origin"] = id_json(*l.origin);
    if (l.replaced_by)
        out["by"] = id_json(*l.replaced_by);
    return out;
}

} // namespace

JournalEntry* WriteJournal::find(std::string_view map, std::string_view key) {
    auto f = entries_.find(Key(map, key));
    return f == entries_.end() ? nullptr : &f->second;
}

void WriteJournal::record(std::string_view map, std::string_view key, std::optional<json> base,
                          std::optional<ydoc::ItemId> base_id, json mine, ydoc::ItemId id,
                          std::int64_t at) {
    auto [f, fresh] = entries_.try_emplace(Key(map, key));
    JournalEntry& e = f->second;
    if (fresh) {
        e.map = map;
        e.key = key;
        e.base = std::move(base);
        e.base_id = base_id;
    }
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
    bound();
}

void WriteJournal::record_delete(std::string_view map, std::string_view key, ydoc::ItemId item,
                                 std::optional<json> value, std::int64_t at, std::uint64_t by) {
    auto [f, fresh] = entries_.try_emplace(Key(map, key));
    JournalEntry& e = f->second;
    if (fresh) {
        e.map = map;
        e.key = key;
        e.base = std::move(value);
        e.base_id = item;
    }
    e.deleted = true;
    e.deleted_by = by;
    e.seal.reset();
    e.mine = nullptr;
    e.ours = {{item, nullptr}};
    e.order = next_order_++;
    e.at = at;
    unsealed_.insert(Key(map, key));
    bound();
}

void WriteJournal::seal_deletions(ydoc::ItemId id) {
    for (const Key& k : unsealed_)
        if (auto f = entries_.find(k); f != entries_.end() && f->second.deleted)
            f->second.seal = id;
    unsealed_.clear();
}

void WriteJournal::retire(std::string_view map, std::string_view key) {
    entries_.erase(Key(map, key));
    unsealed_.erase(Key(map, key));
}

void WriteJournal::retire_if(const std::function<bool(const JournalEntry&)>& done) {
    std::erase_if(entries_, [&](const auto& kv) {
        if (!done(kv.second))
            return false;
        unsealed_.erase(kv.first);
        return true;
    });
}

std::vector<const JournalEntry*> WriteJournal::entries() const {
    std::vector<const JournalEntry*> out;
    out.reserve(entries_.size());
    for (const auto& [k, e] : entries_)
        out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->order < b->order; });
    return out;
}

const std::vector<ChainLink>& WriteJournal::chain(std::string_view map,
                                                  std::string_view key) const {
    static const std::vector<ChainLink> none;
    auto f = chains_.find(Key(map, key));
    return f == chains_.end() ? none : f->second;
}

void WriteJournal::add_link(std::string_view map, std::string_view key, ChainLink link) {
    auto& links = chains_[Key(map, key)];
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
        dropped = std::erase_if(links,
                                [&](const ChainLink& l) {
                                    return i++ < older && l.replaced_by && held(*l.replaced_by);
                                }) > 0 ||
                  dropped;
        it = links.empty() ? chains_.erase(it) : std::next(it);
    }
    return dropped;
}

bool WriteJournal::note_own_client(std::uint64_t client, std::int64_t now) {
    auto [f, fresh] = own_clients_.try_emplace(client, now);
    // A day's precision is enough to forget it after months.
    if (!fresh && now - f->second < 24 * 3600 * 1000)
        return false;
    f->second = now;
    return true;
}

void WriteJournal::add_merge_parents(ydoc::ItemId merged, const std::vector<ydoc::ItemId>& parents,
                                     std::int64_t at) {
    auto& p = merge_parents_[{merged.client, merged.clock}];
    for (ydoc::ItemId id : parents)
        if (std::find(p.ids.begin(), p.ids.end(), id) == p.ids.end())
            p.ids.push_back(id);
    p.at = std::max(p.at, at);
}

const std::vector<ydoc::ItemId>* WriteJournal::merge_parents(ydoc::ItemId merged) const {
    auto f = merge_parents_.find({merged.client, merged.clock});
    return f == merge_parents_.end() ? nullptr : &f->second.ids;
}

void WriteJournal::forget_before(std::int64_t now) {
    std::erase_if(merge_parents_,
                  [&](const auto& kv) { return kv.second.at < now - remembered_ms; });
    std::erase_if(own_clients_, [&](const auto& kv) { return kv.second < now - remembered_ms; });
    std::erase_if(shown_, [&](const auto& kv) { return kv.second < now - remembered_ms; });
}

void WriteJournal::bound() {
    while (entries_.size() > max_entries) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
            return a.second.order < b.second.order;
        });
        unsealed_.erase(oldest->first);
        entries_.erase(oldest);
    }
}

std::string WriteJournal::to_text() const {
    const auto dump = [](const json& j) {
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    json clients = json::array();
    for (const auto& [c, at] : own_clients_)
        clients.push_back({{"client", c}, {"at", at}});
    json shown = json::array();
    for (const auto& [k, at] : shown_)
        shown.push_back({{"key", k}, {"at", at}});
    json chains = json::array();
    for (const auto& [k, links] : chains_) {
        json l = json::array();
        for (const auto& link : links)
            l.push_back(link_json(link));
        chains.push_back({{"map", k.first}, {"key", k.second}, {"links", std::move(l)}});
    }
    json parents = json::array();
    for (const auto& [m, p] : merge_parents_) {
        json ids = json::array();
        for (ydoc::ItemId id : p.ids)
            ids.push_back(id_json(id));
        parents.push_back(
            {{"client", m.first}, {"clock", m.second}, {"at", p.at}, {"parents", ids}});
    }
    std::string head = R"({"clients":)" + dump(clients) + R"(,"shown":)" + dump(shown) +
                       R"(,"mergeParents":)" + dump(parents) + R"(,"chains":)" + dump(chains) +
                       R"(,"entries":[)";
    // Newest entries first until the bound, then written oldest first.
    std::vector<const JournalEntry*> all = entries();
    std::vector<std::string> kept;
    std::size_t bytes = head.size() + 2;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        std::string text = dump(entry_json(**it));
        if (bytes + text.size() + 1 > max_bytes)
            break;
        bytes += text.size() + 1;
        kept.push_back(std::move(text));
    }
    std::string out = std::move(head);
    bool first = true;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (!first)
            out += ',';
        first = false;
        out += *it;
    }
    out += "]}";
    return out;
}

std::expected<WriteJournal, util::Error> WriteJournal::from_text(std::string_view text) {
    if (text.size() > max_bytes)
        return std::unexpected(util::Error("journal too large"));
    auto node = util::parse_strict_json(text);
    if (!node)
        return std::unexpected(node.error());
    json root = util::to_json(*node);
    // An older journal is the list of entries alone.
    const json none = json::array();
    const json* all = &root;
    const json* clients = &none;
    const json* shown = &none;
    const json* chains = &none;
    const json* parents = &none;
    if (root.is_object()) {
        auto field = [&](const char* name) -> const json* {
            auto f = root.find(name);
            return f == root.end() ? &none : &*f;
        };
        all = field("entries");
        clients = field("clients");
        shown = field("shown");
        chains = field("chains");
        parents = field("mergeParents");
    }
    if (!all->is_array() || !clients->is_array() || !shown->is_array() || !chains->is_array() ||
        !parents->is_array())
        return std::unexpected(util::Error("journal is not a list"));
    WriteJournal out;
    for (const json& c : *clients) {
        auto client = c.is_object() ? c.find("client") : c.end();
        auto at = c.is_object() ? c.find("at") : c.end();
        if (!c.is_object() || client == c.end() || !client->is_number_unsigned() || at == c.end() ||
            !at->is_number_integer())
            return std::unexpected(util::Error("journal client malformed"));
        out.own_clients_[client->get<std::uint64_t>()] = at->get<std::int64_t>();
    }
    for (const json& s : *shown) {
        auto key = s.is_object() ? s.find("key") : s.end();
        auto at = s.is_object() ? s.find("at") : s.end();
        if (!s.is_object() || key == s.end() || !key->is_string() || at == s.end() ||
            !at->is_number_integer())
            return std::unexpected(util::Error("journal notice malformed"));
        out.shown_[key->get<std::string>()] = at->get<std::int64_t>();
    }
    for (const json& m : *parents) {
        auto id = read_id(m);
        auto at = m.is_object() ? m.find("at") : m.end();
        auto ids = m.is_object() ? m.find("parents") : m.end();
        if (!id || at == m.end() || !at->is_number_integer() || ids == m.end() || !ids->is_array())
            return std::unexpected(util::Error("journal merge malformed"));
        std::vector<ydoc::ItemId> list;
        for (const json& p : *ids) {
            auto pid = read_id(p);
            if (!pid)
                return std::unexpected(util::Error("journal merge malformed"));
            list.push_back(*pid);
        }
        out.add_merge_parents(*id, list, at->get<std::int64_t>());
    }
    for (const json& c : *chains) {
        auto map = c.is_object() ? c.find("map") : c.end();
        auto key = c.is_object() ? c.find("key") : c.end();
        auto links = c.is_object() ? c.find("links") : c.end();
        if (!c.is_object() || map == c.end() || !map->is_string() || key == c.end() ||
            !key->is_string() || links == c.end() || !links->is_array())
            return std::unexpected(util::Error("journal chain malformed"));
        auto& to = out.chains_[Key(map->get<std::string>(), key->get<std::string>())];
        for (const json& l : *links) {
            auto id = read_id(l);
            if (!id || !l.contains("value"))
                return std::unexpected(util::Error("journal chain malformed"));
            ChainLink link{*id, std::nullopt, l["value"], std::nullopt};
            if (auto o = l.find("origin"); o != l.end() && !(link.origin = read_id(*o)))
                return std::unexpected(util::Error("journal chain malformed"));
            if (auto b = l.find("by"); b != l.end() && !(link.replaced_by = read_id(*b)))
                return std::unexpected(util::Error("journal chain malformed"));
            to.push_back(std::move(link));
        }
    }
    for (const json& e : *all) {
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
            return std::unexpected(util::Error("journal entry malformed"));
        for (const json& w : *ours) {
            auto id = read_id(w);
            if (!id || !w.contains("value"))
                return std::unexpected(util::Error("journal write malformed"));
            entry.ours.push_back({*id, w["value"]});
        }
        if (entry.ours.size() > writes_kept)
            return std::unexpected(util::Error("journal write malformed"));
        entry.order = out.next_order_++;
        Key k(entry.map, entry.key);
        if (entry.deleted && !entry.seal)
            out.unsealed_.insert(k);
        out.entries_.insert_or_assign(std::move(k), std::move(entry));
    }
    out.bound();
    return out;
}

} // namespace docstore
