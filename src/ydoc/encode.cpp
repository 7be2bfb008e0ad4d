// Encoding: the whole state, or what a state vector lacks, with what waits;
// a transaction's update; the state vector.

#include "ydoc/internal.hpp"

#include <algorithm>
#include <optional>

namespace ydoc {

using namespace detail;
using codec::ByteWriter;
using codec::Reader;

// `merged`: written the way the reference writes an update that went
// through its merge of updates, which drops the key of an item that has
// a neighbour to take it from.
void Doc::Impl::write_item(ByteWriter& w, const Item& it, std::uint64_t offset, const Ref* ref,
                           bool merged) {
    // A GC range is written as its tag and the length left after offset.
    if (it.is_gc()) {
        w.u8(kGC);
        w.var_uint(it.length - offset);
        return;
    }
    // A piece that starts past the struct's first unit was written onto the unit before it. For id
    // (3,10) at offset 2, the origin is (3,11).
    const bool has_origin = offset > 0 || it.has_origin;
    const Id origin_id = offset > 0 ? Id{it.id.client, it.id.clock + offset - 1} : it.origin;
    // In merged form the parent key is dropped whenever an origin or a right origin can supply it.
    const bool has_sub = it.has_sub && !(merged && (has_origin || it.has_right_origin));
    // The info byte packs the content kind into its low five bits, with flags for origin (0x80),
    // right origin (0x40) and parent key (0x20).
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
    // The parent is written only when neither origin is present, since a neighbour otherwise
    // determines it.
    if (!has_origin && !it.has_right_origin) {
        // A waiting struct whose parent was given by id writes that id back from the ref's a and
        // b.
        if (ref && ref->parent_kind == 2) {
            w.var_uint(0);
            w.var_uint(ref->a);
            w.var_uint(ref->b);
            if (it.has_sub)
                w.var_string(it.sub());
        } else {
            // A root parent is written as tag 1 with its name; a nested type as tag 0 with its
            // item's id.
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
        // Deleted content carries only its length, reduced by the offset.
        w.var_uint(it.length - offset);
        break;
    case kAny:
    case kJson:
        w.var_uint(it.length - offset);
        // element_offset finds where element offset begins, so only the remaining elements are
        // written.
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

// Every stored struct of every client past the given clocks, highest
// client first. With anything waiting (`with_pending`), the merge below
// writes instead.
void Doc::Impl::write_structs_since(ByteWriter& w,
                                    const std::unordered_map<std::uint64_t, std::uint64_t>& sv,
                                    bool with_pending) {
    // Waiting structs must be merged in, so the stepwise merge writes the whole struct section.
    if (with_pending && has_pending()) {
        write_merged_structs(w, sv);
        return;
    }
    // A client absent from the state vector is wanted from clock 0.
    auto from_of = [&](std::uint64_t c) {
        auto f = sv.find(c);
        return f == sv.end() ? std::uint64_t{0} : f->second;
    };
    std::vector<std::uint64_t> ids;
    for (auto& [c, v] : clients) {
        // Without pending structs, sv names exactly the clients to write.
        if (!with_pending && !sv.contains(c))
            continue; // a transaction's update: only the clients it touched
        // Only clients with structs past the requested clock are written.
        if (!v.empty() && state(c) > from_of(c))
            ids.push_back(c);
    }
    std::sort(ids.begin(), ids.end(), std::greater<>());
    w.var_uint(ids.size());
    for (std::uint64_t c : ids) {
        const std::vector<Item*>& v = clients.find(c)->second;
        // Starts at the later of the requested clock and the first stored clock.
        const std::uint64_t start = std::max(from_of(c), v.front()->id.clock);
        const std::size_t first = find_index(v, start);
        w.var_uint(v.size() - first);
        w.var_uint(c);
        w.var_uint(start);
        for (std::size_t i = first; i < v.size(); ++i)
            write_item(w, *v[i], i == first ? start - v[i]->id.clock : 0, nullptr, false);
    }
}

// The stored and the waiting structs past the given clocks, merged the
// way the reference merges two updates: the stored part first, then the
// waiting one. Where both hold the same clocks (a waiting copy of a struct
// that arrived again and was integrated), the copy written is the one
// whose reader the merge's stable sort of the readers puts first, which
// depends on what was written before; so the merge is followed step by
// step. Only GC ranges join.
void Doc::Impl::write_merged_structs(ByteWriter& w,
                                     const std::unordered_map<std::uint64_t, std::uint64_t>& sv) {
    // Piece kinds: an item, a GC range, and a skip over missing clocks.
    enum : std::uint8_t { kIt, kGc, kSk };
    struct S {
        const Item* item; // null for a skip
        const Ref* ref;   // a waiting struct's reference
        std::uint64_t client, clock, len, off;
        std::uint8_t t;
    };
    auto from_of = [&](std::uint64_t c) {
        auto f = sv.find(c);
        return f == sv.end() ? std::uint64_t{0} : f->second;
    };
    auto make = [](const Item* it, const Ref* ref, std::uint64_t off) {
        return S{it,
                 ref,
                 it->id.client,
                 it->id.clock + off,
                 it->length - off,
                 off,
                 static_cast<std::uint8_t>(it->is_gc() ? kGc : kIt)};
    };
    // The two readers, highest client first.
    std::vector<S> seq[2];
    {
        std::vector<std::uint64_t> ids;
        for (auto& [c, v] : clients)
            if (!v.empty() && state(c) > from_of(c))
                ids.push_back(c);
        std::sort(ids.begin(), ids.end(), std::greater<>());
        for (std::uint64_t c : ids) {
            const auto& v = clients.find(c)->second;
            const std::uint64_t start = std::max(from_of(c), v.front()->id.clock);
            const std::size_t first = find_index(v, start);
            for (std::size_t i = first; i < v.size(); ++i)
                seq[0].push_back(make(v[i], nullptr, i == first ? start - v[i]->id.clock : 0));
        }
    }
    // Walked in reverse so that waiting clients also come highest first.
    for (auto p = pending.rbegin(); p != pending.rend(); ++p) {
        const std::uint64_t from = from_of(p->first);
        bool first = true;
        for (const Ref& r : p->second) {
            // Refs ending at or below the client's requested clock are dropped until the first one
            // kept, which is sliced to begin at that clock.
            if (!r.item || (first && r.start() + r.size() <= from))
                continue;
            seq[1].push_back(
                make(r.item.get(), &r, first && from > r.start() ? from - r.start() : 0));
            first = false;
        }
    }
    std::size_t pos[2] = {0, 0};
    auto cur = [&](int d) -> S* { return pos[d] < seq[d].size() ? &seq[d][pos[d]] : nullptr; };
    auto next = [&](int d) -> S* {
        ++pos[d];
        return cur(d);
    };
    // Output, grouped by client as it comes.
    std::vector<std::pair<std::size_t, std::size_t>> groups; // first piece, count
    std::vector<S> out;
    // Consecutive pieces of one client form one group, because the output writes a count and a
    // start clock per client.
    auto emit = [&](const S& s) {
        if (groups.empty() || out[groups.back().first].client != s.client)
            groups.push_back({out.size(), 0});
        out.push_back(s);
        ++groups.back().second;
    };
    // Negative when `a` sorts before `b`.
    auto compare = [](const S& a, const S& b) -> int {
        if (a.client == b.client) {
            if (a.clock == b.clock)
                return a.t == b.t ? 0 : a.t == kSk ? 1 : -1;
            return a.clock < b.clock ? -1 : 1;
        }
        return b.client < a.client ? -1 : 1;
    };
    // Carries each step's reader order into the next, so ties keep their previous order, as in a
    // stable sort.
    int order[2] = {0, 1};
    std::optional<S> cw;
    while (true) {
        int active[2], n = 0;
        for (int d : order)
            if (cur(d))
                active[n++] = d;
        if (n == 0)
            break;
        // A sort of two: the second goes first when it compares lower.
        if (n == 2 && compare(*cur(active[1]), *cur(active[0])) < 0)
            std::swap(active[0], active[1]);
        for (int k = 0; k < n; ++k)
            order[k] = active[k];
        // Once one reader is exhausted, the other is kept second for later steps.
        if (n == 1)
            order[1] = 1 - active[0];
        const int d = active[0];
        const std::uint64_t first_client = cur(d)->client;
        // cw is the piece being built; it is emitted only when something that cannot join it
        // follows.
        if (cw) {
            S* c = cur(d);
            bool iterated = false;
            // Drops pieces of this reader that lie wholly inside what cw already covers.
            while (c && c->clock + c->len <= cw->clock + cw->len && c->client >= cw->client) {
                c = next(d);
                iterated = true;
            }
            // If the reader ran out, changed client, or jumped past cw after dropping pieces, the
            // readers are sorted again.
            if (!c || c->client != first_client || (iterated && c->clock > cw->clock + cw->len))
                continue;
            if (first_client != cw->client) {
                emit(*cw);
                cw = *c;
                next(d);
            } else if (cw->clock + cw->len < c->clock) {
                if (cw->t == kSk) {
                    cw->len = c->clock + c->len - cw->clock;
                } else {
                    emit(*cw);
                    const std::uint64_t gap = c->clock - cw->clock - cw->len;
                    cw = S{nullptr, nullptr, first_client, cw->clock + cw->len, gap, 0, kSk};
                }
            } else {
                // Overlap: a skip in cw is shortened, otherwise c is cut. With cw ending at 12 and
                // c at 10 of length 5, diff is 2 and the sliced piece covers 12 to 14 with its
                // offset raised by 2.
                const std::uint64_t diff = cw->clock + cw->len - c->clock;
                S sliced = *c;
                if (diff > 0) {
                    if (cw->t == kSk) {
                        cw->len -= diff;
                    } else {
                        sliced.clock += diff;
                        sliced.len -= diff;
                        sliced.off += diff;
                    }
                }
                // Only GC after GC, or skip after skip, join into one piece.
                if ((cw->t == kGc || cw->t == kSk) && cw->t == sliced.t) {
                    cw->len += sliced.len;
                } else {
                    emit(*cw);
                    cw = sliced;
                    next(d);
                }
            }
        } else {
            cw = *cur(d);
            next(d);
        }
        // Pieces of the same client that follow on directly are taken without sorting again.
        for (S* s = cur(d);
             s && s->client == first_client && s->clock == cw->clock + cw->len && s->t != kSk;
             s = next(d)) {
            emit(*cw);
            cw = *s;
        }
    }
    if (cw)
        emit(*cw);
    w.var_uint(groups.size());
    for (auto [first, count] : groups) {
        w.var_uint(count);
        w.var_uint(out[first].client);
        w.var_uint(out[first].clock);
        for (std::size_t i = first; i < first + count; ++i) {
            const S& s = out[i];
            if (s.t == kSk) {
                w.u8(kSkip);
                w.var_uint(s.len);
            } else if (s.t == kGc) {
                w.u8(kGC);
                w.var_uint(s.len);
            } else {
                write_item(w, *s.item, s.off, s.ref, true);
            }
        }
    }
}

// Sorting first gives the client order; empty clients are counted out because the count is written
// before them.
void Doc::Impl::write_delete_set(ByteWriter& w, DeleteSet& ds) {
    ds.sort_clients_descending();
    std::size_t n = 0;
    for (auto& [c, v] : ds.clients)
        n += !v.empty();
    w.var_uint(n);
    for (auto& [c, v] : ds.clients) {
        if (v.empty())
            continue;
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
            // Neighbouring deleted structs join into one range. Structs at clock 4 of length 2 and
            // at clock 6 of length 3 give (4, 5).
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
    // A rough per-struct size estimate; it only sizes the reservation.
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
        // Stops at the first read failure. A failure anywhere empties sv, so a bad state vector
        // encodes the whole document.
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
    // Deletions still waiting for their structs are included and merged with the stored ones.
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
    // Client ids are unique, so sorting the pairs orders by client, highest first.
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
