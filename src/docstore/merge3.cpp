#include "docstore/merge3.hpp"

#include "docstore/json_any.hpp"

#include <algorithm>
#include <cmath>

namespace docstore {

using nlohmann::json;
using Opt = std::optional<json>;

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

struct Merger {
    bool mine_wins;
    std::vector<MergeConflict> conflicts;

    Opt conflict(const std::string& path, const Opt& mine, const Opt& theirs) {
        Opt kept = mine_wins ? mine : theirs;
        conflicts.push_back({path, kept.value_or(json(nullptr))});
        return kept;
    }

    static bool contains(const json& list, const json& v) {
        return std::any_of(list.begin(), list.end(),
                           [&](const json& e) { return json_equal(e, v); });
    }

    // Numbers and texts in their order; values of different kinds are not.
    static bool less(const json& a, const json& b) {
        return (a.is_number() && b.is_number() && a.get<double>() < b.get<double>()) ||
               (a.is_string() && b.is_string() && a.get<std::string>() < b.get<std::string>());
    }

    static bool ascending(const json& list) {
        for (std::size_t i = 1; i < list.size(); ++i)
            if (!less(list[i - 1], list[i]))
                return false;
        return true;
    }

    // Theirs, less what mine removed from base, plus what mine added.
    json merge_elements(const json& base, const json& mine, const json& theirs) {
        const json empty = json::array();
        const json& b = base.is_array() ? base : empty;
        json out = json::array();
        for (const json& t : theirs)
            if (!(contains(b, t) && !contains(mine, t)))
                out.push_back(t);
        // Sorted lists (talk numbers, months) stay sorted.
        const bool sorted = ascending(mine) && ascending(out);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const json& a = mine[i];
            if (contains(b, a) || contains(out, a))
                continue;
            std::size_t at = 0;
            if (sorted && (a.is_number() || a.is_string())) {
                while (at < out.size() && less(out[at], a))
                    ++at;
            } else {
                // After the nearest element that precedes it in mine.
                for (std::size_t j = i; j-- > 0;) {
                    auto f = std::find_if(out.begin(), out.end(),
                                          [&](const json& e) { return json_equal(e, mine[j]); });
                    if (f != out.end()) {
                        at = static_cast<std::size_t>(f - out.begin()) + 1;
                        break;
                    }
                }
            }
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), a);
        }
        return out;
    }

    json merge_lists(const std::string& path, const json& base, const json& mine,
                     const json& theirs) {
        auto objects = [](const json& l) {
            return std::all_of(l.begin(), l.end(), [](const json& e) { return e.is_object(); });
        };
        if (base.is_array() && base.size() == mine.size() && mine.size() == theirs.size() &&
            objects(base) && objects(mine) && objects(theirs)) {
            json out = json::array();
            for (std::size_t i = 0; i < mine.size(); ++i)
                out.push_back(
                    *merge(join(path, std::to_string(i)), base[i], mine[i], theirs[i], false));
            return out;
        }
        return merge_elements(base, mine, theirs);
    }

    json merge_objects(const std::string& path, const Opt& base, const json& mine,
                       const json& theirs, std::string_view clock) {
        json out = json::object();
        std::vector<std::string> keys;
        for (auto& [k, v] : theirs.items())
            keys.push_back(k);
        for (auto& [k, v] : mine.items())
            if (!theirs.contains(k))
                keys.push_back(k);
        for (const std::string& k : keys) {
            Opt b = base ? member(*base, k) : std::nullopt;
            Opt m = member(mine, k);
            Opt t = member(theirs, k);
            Opt r;
            if (!clock.empty() && k == clock) {
                auto nm = number(m), nt = number(t);
                r = nm && (!nt || *nm > *nt) ? m : t;
            } else {
                r = merge(join(path, k), b, m, t, false);
            }
            if (r)
                out[k] = std::move(*r);
        }
        return out;
    }

    Opt merge(const std::string& path, const Opt& base, const Opt& mine, const Opt& theirs,
              bool top, std::string_view clock = {}) {
        if (same(mine, theirs))
            return theirs;
        if (same(base, mine))
            return theirs;
        if (same(base, theirs))
            return mine;
        if (mine && theirs && mine->is_object() && theirs->is_object())
            return merge_objects(path, base && base->is_object() ? base : Opt(json::object()),
                                 *mine, *theirs, top ? clock : std::string_view{});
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
    if (!mine_at)
        mine_at = static_cast<double>(mine_local_at);
    Merger m{theirs_at && *mine_at > *theirs_at, {}};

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
            const json& kept = m.mine_wins ? mine : theirs;
            const char* field =
                same(member(mine, "personId"), member(theirs, "personId")) ? "name" : "personId";
            return {kept, {{field, member(kept, field).value_or(json(nullptr))}}};
        }
    }
    Opt out = m.merge("", base, mine, theirs, true, clock);
    return {out.value_or(json(nullptr)), std::move(m.conflicts)};
}

} // namespace docstore
