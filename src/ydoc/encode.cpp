// Encoding: the whole state, or what a state vector lacks, with what waits;
// a transaction's update; the state vector.

#include "ydoc/internal.hpp"

#include <algorithm>

namespace ydoc {

using namespace detail;
using codec::ByteWriter;
using codec::Reader;

// `merged`: written the way the reference writes an update that went
// through its merge of updates, which drops the key of an item that has
// a neighbour to take it from.
void Doc::Impl::write_item(ByteWriter& w, const Item& it, std::uint64_t offset, const Ref* ref,
                           bool merged, std::uint64_t extra) {
    if (it.is_gc()) {
        w.u8(kGC);
        w.var_uint(it.length - offset + extra);
        return;
    }
    const bool has_origin = offset > 0 || it.has_origin;
    const Id origin_id = offset > 0 ? Id{it.id.client, it.id.clock + offset - 1} : it.origin;
    const bool has_sub = it.has_sub && !(merged && (has_origin || it.has_right_origin));
    std::uint8_t info =
        static_cast<std::uint8_t>((it.kind & 0x1f) | (has_origin ? 0x80 : 0) |
                                  (it.has_right_origin ? 0x40 : 0) | (has_sub ? 0x20 : 0));
    w.u8(info);
    if (has_origin) {
        w.var_uint(origin_id.client);
        w.var_uint(origin_id.clock);
    }
    if (it.has_right_origin) {
        w.var_uint(it.right_origin.client);
        w.var_uint(it.right_origin.clock);
    }
    if (!has_origin && !it.has_right_origin) {
        if (ref && ref->parent_kind == 2) {
            w.var_uint(0);
            w.var_uint(ref->a);
            w.var_uint(ref->b);
            if (it.has_sub)
                w.var_string(it.sub());
        } else {
            const Type* p = it.parent;
            if (!p->item) {
                w.var_uint(1);
                w.var_string(*p->root_name);
            } else {
                w.var_uint(0);
                w.var_uint(p->item->id.client);
                w.var_uint(p->item->id.clock);
            }
            if (it.has_sub)
                w.var_string(it.sub());
        }
    }
    switch (it.kind) {
    case kDeleted:
        w.var_uint(it.length - offset);
        break;
    case kAny:
    case kJson:
        w.var_uint(it.length - offset);
        w.raw(it.data().substr(offset ? element_offset(it, offset) : 0));
        break;
    case kString:
        if (offset == 0)
            w.var_string(it.data());
        else
            w.var_string(codec::split_utf16(it.data(), offset).second);
        break;
    case kType: {
        const Type* t = it.type();
        w.var_uint(t->ref);
        if (t->ref == 3 || t->ref == 5)
            w.var_string(t->name);
        break;
    }
    default:
        w.raw(it.data());
    }
}

// Every struct (integrated, then pending) of every client past the given
// clocks, highest client first, with skips over gaps. Stored structs are
// written straight from the store; only the waiting ones are gathered
// first, as the count of a client's structs comes before them.
void Doc::Impl::write_structs_since(ByteWriter& w,
                                    const std::unordered_map<std::uint64_t, std::uint64_t>& sv,
                                    bool with_pending) {
    struct Piece {
        const Ref* ref; // null: a skip
        std::uint64_t offset;
        std::uint64_t skip;
    };
    // With anything waiting, the reference merges the waiting part into
    // the encoding, which rewrites every struct and joins GC ranges where
    // the two parts meet.
    const bool merged = with_pending && has_pending();
    auto from_of = [&](std::uint64_t c) {
        auto f = sv.find(c);
        return f == sv.end() ? std::uint64_t{0} : f->second;
    };
    std::vector<std::uint64_t> ids;
    for (auto& [c, v] : clients) {
        if (!with_pending && !sv.contains(c))
            continue; // a transaction's update: only the clients it touched
        if (!v.empty() && state(c) > from_of(c))
            ids.push_back(c);
    }
    if (with_pending) {
        // Waiting structs of a client count whether or not it has
        // integrated structs too.
        for (auto& [c, v] : pending) {
            if (v.empty())
                continue;
            const Ref& last = v.back();
            if (last.start() + last.size() > from_of(c))
                ids.push_back(c);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    std::sort(ids.begin(), ids.end(), std::greater<>());
    w.var_uint(ids.size());
    std::vector<Piece> waiting;
    for (std::uint64_t c : ids) {
        const std::uint64_t from = from_of(c);
        // The stored part: v[first..] from clock `start`.
        const std::vector<Item*>* v = nullptr;
        std::size_t first = 0;
        std::uint64_t start = 0, clock = 0;
        if (auto cf = clients.find(c); cf != clients.end() && !cf->second.empty()) {
            std::uint64_t st = state(c);
            if (st > from) {
                v = &cf->second;
                start = std::max(from, v->front()->id.clock);
                first = find_index(*v, start);
                clock = st;
            }
        }
        const bool any_stored = v != nullptr;
        std::uint64_t joined = 0; // waiting GC units joined to the last stored one
        waiting.clear();
        if (with_pending) {
            if (auto pf = pending.find(c); pf != pending.end()) {
                bool any = any_stored;
                const std::uint64_t floor = std::max(from, state(c));
                for (const Ref& r : pf->second) {
                    std::uint64_t s = r.start(), e = s + r.size();
                    std::uint64_t lo = std::max({floor, s, any ? clock : 0});
                    if (e <= lo)
                        continue;
                    if (!any) {
                        start = clock = lo;
                        any = true;
                    }
                    if (s > clock) {
                        waiting.push_back({nullptr, 0, s - clock});
                        clock = s;
                    }
                    // Joined only onto the stored part's last GC range,
                    // as long as the waiting ones are GC ranges too.
                    if (merged && any_stored && waiting.empty() && v->back()->is_gc() &&
                        r.item->is_gc()) {
                        joined += e - lo;
                        clock = e;
                        continue;
                    }
                    waiting.push_back({&r, lo - s, 0});
                    clock = e;
                }
            }
        }
        const std::size_t stored = any_stored ? v->size() - first : 0;
        w.var_uint(stored + waiting.size());
        w.var_uint(c);
        w.var_uint(start);
        for (std::size_t i = first; any_stored && i < v->size(); ++i) {
            const Item* it = (*v)[i];
            write_item(w, *it, i == first ? start - it->id.clock : 0, nullptr, merged,
                       i + 1 == v->size() ? joined : 0);
        }
        for (const Piece& p : waiting) {
            if (!p.ref) {
                w.u8(kSkip);
                w.var_uint(p.skip);
            } else {
                write_item(w, *p.ref->item, p.offset, p.ref, merged);
            }
        }
    }
}

void Doc::Impl::write_delete_set(ByteWriter& w, DeleteSet& ds) {
    std::vector<std::uint64_t> ids;
    for (auto& [c, v] : ds.clients)
        if (!v.empty())
            ids.push_back(c);
    std::sort(ids.begin(), ids.end(), std::greater<>());
    w.var_uint(ids.size());
    for (std::uint64_t c : ids) {
        auto& v = ds.clients[c];
        w.var_uint(c);
        w.var_uint(v.size());
        for (const Range& r : v) {
            w.var_uint(r.clock);
            w.var_uint(r.len);
        }
    }
}

bool Doc::Impl::has_pending() const {
    for (auto& [c, v] : pending)
        if (!v.empty())
            return true;
    for (auto& [c, v] : pending_ds.clients)
        if (!v.empty())
            return true;
    return false;
}

DeleteSet Doc::Impl::store_delete_set() const {
    DeleteSet out;
    for (auto& [c, v] : clients) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v[i]->deleted)
                continue;
            std::uint64_t clock = v[i]->id.clock, len = v[i]->length;
            while (i + 1 < v.size() && v[i + 1]->deleted)
                len += v[++i]->length;
            out.add(c, clock, len);
        }
    }
    return out;
}

// About the encoded size of every struct, so that the output is
// allocated once.
std::size_t Doc::Impl::content_bytes() const {
    std::size_t n = 16;
    for (auto& [c, v] : clients) {
        n += 24;
        for (const Item* it : v)
            n += 16 + it->data().size() + it->sub().size() +
                 (it->parent && !it->parent->item ? it->parent->root_name->size() : 0);
    }
    return n;
}

std::vector<std::uint8_t> Doc::Impl::encode_state(std::span<const std::uint8_t> sv_bytes) {
    std::unordered_map<std::uint64_t, std::uint64_t> sv;
    if (!sv_bytes.empty()) {
        // A state vector that does not decode asks for everything.
        Reader r(sv_bytes);
        std::uint64_t n = r.var_uint();
        for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
            std::uint64_t c = r.var_uint();
            std::uint64_t k = r.var_uint();
            if (!r.failed())
                sv[c] = k;
        }
        if (r.failed())
            sv.clear();
    }
    std::vector<std::uint8_t> out;
    out.reserve(content_bytes());
    ByteWriter w(out);
    write_structs_since(w, sv, true);
    DeleteSet ds_all = store_delete_set();
    if (!pending_ds.empty()) {
        add_all(ds_all, pending_ds);
        ds_all.sort_and_merge();
    }
    write_delete_set(w, ds_all);
    return out;
}

std::vector<std::uint8_t> Doc::Impl::encode_state_vector() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sv;
    for (auto& [c, v] : clients)
        if (!v.empty())
            sv.emplace_back(c, state(c));
    std::sort(sv.begin(), sv.end(), std::greater<>());
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.var_uint(sv.size());
    for (auto& [c, k] : sv) {
        w.var_uint(c);
        w.var_uint(k);
    }
    return out;
}

} // namespace ydoc
