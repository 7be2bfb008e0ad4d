#include "docstore/merge3.hpp"

#include "docstore/json_any.hpp"

#include <algorithm>
#include <map>

namespace docstore {

using nlohmann::json;
using Opt = std::optional<json>;
using Side = MergeConflict::Side;

namespace {

// A member stored as null reads as absent, as every reader takes it.
Opt member(const json& obj, const std::string& key) {
    if (!obj.is_object())
        return std::nullopt;
    auto f = obj.find(key);
    if (f == obj.end() || f->is_null())
        return std::nullopt;
    return *f;
}

bool same(const Opt& a, const Opt& b) {
    if (!a || !b)
        return !a && !b;
    return json_equal(*a, *b);
}

std::optional<double> number(const Opt& v) {
    if (v && v->is_number())
        return v->get<double>();
    return std::nullopt;
}

std::string join(const std::string& path, const std::string& part) {
    return path.empty() ? part : path + "." + part;
}

// Objects dump their members in ascending key order: one text per value.
std::string text(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

Side other(Side s) {
    return s == Side::Mine ? Side::Theirs : Side::Mine;
}

// Numbers and texts in their order; values of different kinds are not.
bool less(const json& a, const json& b) {
    return (a.is_number() && b.is_number() && a.get<double>() < b.get<double>()) ||
           (a.is_string() && b.is_string() && a.get<std::string>() < b.get<std::string>());
}

bool ascending(const json& list) {
    for (std::size_t i = 1; i < list.size(); ++i)
        if (!less(list[i - 1], list[i]))
            return false;
    return true;
}

// One element of a list as the merge sees it on the three sides.
struct Element {
    std::string segment; // the path segment of an element with an identity, else ""
    const json* base = nullptr;
    const json* mine = nullptr;
    const json* theirs = nullptr;
    bool kept = false;
    bool reported = false; // kept with its edit against the other side's removal
    Side removed_by = Side::Theirs;
};

struct Merger {
    std::string_view map;
    Side winner; // wins every conflict of the record and orders its lists
    std::vector<MergeConflict> conflicts;

    Opt conflict(const std::string& path, const Opt& mine, const Opt& theirs) {
        Opt kept = winner == Side::Mine ? mine : theirs;
        conflicts.push_back({path, kept.value_or(json(nullptr)), other(winner), false});
        return kept;
    }

    // The element's identity: its segment in a conflict's path when it has
    // one, else its value's text.
    std::pair<std::string, bool> identity(const std::string& path, const json& e) const {
        if (map == "programs" && path == "midweek.parts" && e.is_object())
            if (Opt n = member(e, "n"))
                return {"n=" + text(*n), true};
        if (e.is_object())
            if (auto f = e.find("id"); f != e.end() && f->is_string())
                return {"id=" + f->get<std::string>(), true};
        return {text(e), false};
    }

    // Each element's key in the list: its identity, and which occurrence of
    // it (a list may hold the same value twice).
    std::vector<std::string> keys(const std::string& path, const json& list,
                                  std::map<std::string, Element>& elements,
                                  const json* Element::*side) {
        std::vector<std::string> out;
        std::map<std::string, int> seen;
        for (const json& e : list) {
            auto [id, keyed] = identity(path, e);
            std::string key = (keyed ? "k" : "v") + std::to_string(seen[id]++) + ":" + id;
            Element& el = elements[key];
            el.segment = keyed ? id : "";
            el.*side = &e;
            out.push_back(std::move(key));
        }
        return out;
    }

    // A side's edits of elements without identity: a base element that side
    // removed, at the index where it added one that the other side does not
    // hold (one both hold was added or moved there by both, not edited out of
    // this one). Base key to added key.
    static std::map<std::string, std::string> edits(const std::vector<std::string>& base,
                                                    const std::vector<std::string>& side,
                                                    std::map<std::string, Element>& elements,
                                                    const json* Element::*in,
                                                    const json* Element::*other) {
        std::map<std::string, std::string> out;
        for (std::size_t i = 0; i < base.size() && i < side.size(); ++i) {
            const Element& b = elements[base[i]];
            const Element& s = elements[side[i]];
            if (b.segment.empty() && s.segment.empty() && !(b.*in) && !s.base && !(s.*other))
                out.emplace(base[i], side[i]);
        }
        return out;
    }

    json merge_lists(const std::string& path, const json& base, const json& mine,
                     const json& theirs) {
        const json empty = json::array();
        std::map<std::string, Element> elements;
        const auto kb = keys(path, base.is_array() ? base : empty, elements, &Element::base);
        const auto km = keys(path, mine, elements, &Element::mine);
        const auto kt = keys(path, theirs, elements, &Element::theirs);
        const auto mine_edits = edits(kb, km, elements, &Element::mine, &Element::theirs);
        const auto theirs_edits = edits(kb, kt, elements, &Element::theirs, &Element::mine);

        // An element added by one side as the edit of one the other side
        // removed outright, or replaced by another of its own: without an
        // identity an edit cannot be told from a replacement, so each side's
        // version is kept and the other side's removal reported.
        auto edited_against_removal = [&](const std::map<std::string, std::string>& side_edits,
                                          const std::map<std::string, std::string>& other_edits,
                                          const json* Element::*other_side, Side remover) {
            for (const auto& [b, added] : side_edits) {
                auto o = other_edits.find(b);
                if (!(elements[b].*other_side) && (o == other_edits.end() || o->second != added)) {
                    elements[added].reported = true;
                    elements[added].removed_by = remover;
                }
            }
        };
        edited_against_removal(mine_edits, theirs_edits, &Element::theirs, Side::Theirs);
        edited_against_removal(theirs_edits, mine_edits, &Element::mine, Side::Mine);

        for (auto& [key, e] : elements) {
            if (e.mine && e.theirs) {
                e.kept = true;
            } else if (!e.base) {
                e.kept = e.mine || e.theirs; // added by one side
            } else if (e.mine || e.theirs) {
                // Removed by one side: gone, unless the other edited it.
                const json* kept = e.mine ? e.mine : e.theirs;
                if (!e.segment.empty() && !json_equal(*kept, *e.base)) {
                    e.kept = e.reported = true;
                    e.removed_by = e.mine ? Side::Theirs : Side::Mine;
                }
            }
        }

        // The winner's order; the other side's elements after the nearest
        // element that precedes them in its list (or its edit by the winner).
        const auto& first = winner == Side::Mine ? km : kt;
        const auto& second = winner == Side::Mine ? kt : km;
        const auto& first_edits = winner == Side::Mine ? mine_edits : theirs_edits;
        std::vector<std::string> order;
        for (const std::string& k : first)
            if (elements[k].kept)
                order.push_back(k);
        std::size_t at = 0;
        for (const std::string& k : second) {
            std::string placed = k;
            if (auto f = first_edits.find(k); f != first_edits.end())
                placed = f->second;
            auto f = std::find(order.begin(), order.end(), placed);
            if (f != order.end()) {
                at = static_cast<std::size_t>(f - order.begin()) + 1;
            } else if (elements[k].kept) {
                order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), k);
                ++at;
            }
        }

        // Numbers or texts sorted on both sides stay sorted.
        auto value_of = [&](const std::string& k) -> const json& {
            const Element& e = elements[k];
            return e.theirs ? *e.theirs : *e.mine;
        };
        auto all = [&](auto kind) {
            return std::all_of(order.begin(), order.end(),
                               [&](const std::string& k) { return kind(value_of(k)); });
        };
        if (ascending(mine) && ascending(theirs) &&
            (all([](const json& v) { return v.is_number(); }) ||
             all([](const json& v) { return v.is_string(); })))
            std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
                return less(value_of(a), value_of(b));
            });

        json out = json::array();
        for (const std::string& k : order) {
            const Element& e = elements[k];
            if (e.reported) {
                const json& kept = e.removed_by == Side::Theirs ? *e.mine : *e.theirs;
                conflicts.push_back({path, kept, e.removed_by, true});
                out.push_back(kept);
            } else if (!e.mine || !e.theirs) {
                out.push_back(e.mine ? *e.mine : *e.theirs);
            } else if (!e.segment.empty()) {
                out.push_back(*merge(join(path, e.segment), e.base ? Opt(*e.base) : std::nullopt,
                                     *e.mine, *e.theirs));
            } else {
                out.push_back(*e.theirs); // the same value on both sides
            }
        }
        return out;
    }

    json merge_objects(const std::string& path, const json& base, const json& mine,
                       const json& theirs, std::string_view clock) {
        json out = json::object();
        // Keys in ascending order, whichever side holds them.
        std::map<std::string, bool> keys;
        for (const json* side : {&mine, &theirs})
            for (auto& [k, v] : side->items())
                keys[k] = true;
        for (const auto& [k, _] : keys) {
            Opt b = member(base, k);
            Opt m = member(mine, k);
            Opt t = member(theirs, k);
            Opt r;
            auto nm = number(m), nt = number(t);
            if (!clock.empty() && k == clock && (nm || nt)) {
                if (nm && nt && *nm == *nt)
                    r = winner == Side::Mine ? m : t;
                else
                    r = nm && (!nt || *nm > *nt) ? m : t;
            } else {
                r = merge(join(path, k), b, m, t);
            }
            if (r)
                out[k] = std::move(*r);
        }
        return out;
    }

    Opt merge(const std::string& path, const Opt& base, const Opt& mine, const Opt& theirs,
              std::string_view clock = {}) {
        if (same(mine, theirs))
            return theirs;
        if (same(base, mine))
            return theirs;
        if (same(base, theirs))
            return mine;
        if (mine && theirs && mine->is_object() && theirs->is_object())
            return merge_objects(path, base && base->is_object() ? *base : json::object(), *mine,
                                 *theirs, clock);
        if (mine && theirs && mine->is_array() && theirs->is_array())
            return merge_lists(path, base.value_or(json::array()), *mine, *theirs);
        return conflict(path, mine, theirs);
    }
};

} // namespace

Merged merge3(std::string_view map, const std::optional<json>& base, const json& mine,
              const json& theirs, std::int64_t mine_local_at) {
    const std::string_view clock = map == "assignments"                   ? "at"
                                   : map == "people" || map == "programs" ? "updatedAt"
                                                                          : "";
    std::optional<double> mine_at =
        clock.empty() ? std::nullopt : number(member(mine, std::string(clock)));
    std::optional<double> theirs_at =
        clock.empty() ? std::nullopt : number(member(theirs, std::string(clock)));
    if (!mine_at && theirs_at)
        mine_at = static_cast<double>(mine_local_at);
    Side winner;
    if (mine_at && theirs_at && *mine_at != *theirs_at)
        winner = *mine_at > *theirs_at ? Side::Mine : Side::Theirs;
    else // a tie, broken the same way on both computers
        winner = text(mine) > text(theirs) ? Side::Mine : Side::Theirs;
    Merger m{map, winner, {}};

    if (map == "assignments" && mine.is_object() && theirs.is_object()) {
        // Another assignee is a new choice, not a field to mix.
        auto assignee = [](const Opt& record) {
            json a = json::object();
            for (const char* field : {"personId", "name"})
                if (Opt v = record ? member(*record, field) : std::nullopt)
                    a[field] = *v;
            return a;
        };
        const json b = assignee(base), mi = assignee(mine), th = assignee(theirs);
        if (!json_equal(mi, th) && !json_equal(b, mi) && !json_equal(b, th)) {
            const json& kept = winner == Side::Mine ? mine : theirs;
            const char* field =
                same(member(mine, "personId"), member(theirs, "personId")) ? "name" : "personId";
            return {kept, {{field, member(kept, field).value_or(json(nullptr)), other(winner)}}};
        }
    }
    Opt out = m.merge("", base, mine, theirs, clock);
    return {out.value_or(json(nullptr)), std::move(m.conflicts)};
}

} // namespace docstore
