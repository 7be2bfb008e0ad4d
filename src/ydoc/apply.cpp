// Applying an update: its structs in the order their dependencies allow,
// the ones still missing some kept pending, then its deletions.

#include "ydoc/internal.hpp"

#include <algorithm>

namespace ydoc {

using namespace detail;

// Walks the update's structs depth-first. It takes clients from the back of `order`. When a struct
// depends on another client's struct that this update still holds, it parks the struct on `stack`
// and jumps to that client. A parked struct is looked at again once the walk comes back to it.
// When a dependency cannot be met here, stack_to_rest postpones the stack and the affected
// clients' later structs. Those go into the returned Rest together with the lowest missing clock
// per client.
Doc::Impl::Rest Doc::Impl::integrate_structs(std::vector<ClientRefs>& cl) {
    Rest rest;
    // Keeps the lowest missing clock per client: recording 7 and then 4 leaves 4, and recording 4
    // and then 7 also leaves 4.
    auto update_missing = [&](std::uint64_t client, std::uint64_t clock) {
        auto [f, ok] = rest.missing.try_emplace(client, clock);
        if (!ok && f->second > clock)
            f->second = clock;
    };
    // Clients still to be read, highest id last.
    std::vector<std::size_t> order;
    std::unordered_map<std::uint64_t, std::size_t> idx;
    for (std::size_t i = 0; i < cl.size(); ++i) {
        order.push_back(i);
        idx[cl[i].client] = i;
    }
    // A client is marked done once its remaining refs have moved to rest. next_target then skips
    // it, and it also drops clients whose refs are all read.
    std::vector<bool> done(cl.size(), false);
    auto next_target = [&]() -> ClientRefs* {
        while (!order.empty()) {
            ClientRefs& t = cl[order.back()];
            if (!done[order.back()] && t.i < t.refs.size())
                return &t;
            order.pop_back();
        }
        return nullptr;
    };
    std::vector<Ref*> stack;
    auto stack_to_rest = [&]() {
        for (Ref* r : stack) {
            if (!r->item)
                continue; // already moved with the rest of its client
            std::uint64_t client = r->item->id.client;
            auto f = idx.find(client);
            if (f != idx.end() && !done[f->second]) {
                ClientRefs& t = cl[f->second];
                // Stepping t.i back by one brings back the struct taken last from that client.
                // That struct and every later one of the client move to rest, and the client is
                // done. A client that is already done, or absent from this update, has only the
                // stacked struct moved.
                --t.i;
                auto& dst = rest.refs[client];
                for (std::size_t k = t.i; k < t.refs.size(); ++k)
                    dst.push_back(std::move(t.refs[k]));
                done[f->second] = true;
            } else {
                rest.refs[client].push_back(std::move(*r));
            }
        }
        stack.clear();
    };
    // An update without structs returns an empty Rest.
    ClientRefs* cur = next_target();
    if (!cur)
        return rest;
    Ref* head = &cur->refs[cur->i++];
    while (true) {
        if (head->item) {
            const std::uint64_t client = head->item->id.client;
            const std::uint64_t local = state(client);
            const std::uint64_t clock = head->item->id.clock;
            // The struct starts past state(client), so the clocks before it are unknown. clock - 1
            // is recorded as missing, and the whole stack is postponed.
            if (local < clock) {
                stack.push_back(head);
                update_missing(client, clock - 1);
                stack_to_rest();
            } else if (auto missing = get_missing(*head)) {
                stack.push_back(head);
                auto f = idx.find(*missing);
                ClientRefs* m = f != idx.end() && !done[f->second] ? &cl[f->second] : nullptr;
                // This update holds nothing more of the missing client. Its missing clocks are
                // recorded from state(*missing), and the stack is postponed.
                if (!m || m->i == m->refs.size()) {
                    update_missing(*missing, state(*missing));
                    stack_to_rest();
                } else {
                    head = &m->refs[m->i++];
                    continue;
                }
            } else if (local - clock < head->item->length) {
                Item* it = head->item.release();
                integrate(it, local - clock);
            }
        }
        // The next struct is taken in a fixed order. A stacked struct comes first, so a struct
        // waiting on the one just settled is retried. Then the current client's next struct, then
        // the next client's.
        if (!stack.empty()) {
            head = stack.back();
            stack.pop_back();
        } else if (cur && !done[static_cast<std::size_t>(cur - cl.data())] &&
                   cur->i < cur->refs.size()) {
            head = &cur->refs[cur->i++];
        } else {
            cur = next_target();
            if (!cur)
                break;
            head = &cur->refs[cur->i++];
        }
    }
    return rest;
}

// Cuts the first `off` units off a struct that was not integrated.
void Doc::Impl::slice_ref(Ref& r, std::uint64_t off) {
    Item& it = *r.item;
    // Moves the start forward by `off`. A non-GC struct's origin becomes the unit just before the
    // new start. Cutting 2 off a struct at clock 5 gives clock 7 with origin (client, 6).
    it.id.clock += off;
    if (!it.is_gc()) {
        it.origin = {it.id.client, it.id.clock - 1};
        it.has_origin = true;
        // With an origin the reference no longer carries the parent: it
        // comes from the left neighbour when the struct is integrated.
        r.parent_kind = 0;
    }
    drop_front(it, off);
}

// Folds newly postponed structs into the pending ones exactly as the
// reference merges its pending update with the rest of a new update: it
// walks both in (client desc, clock) order and keeps writing from one
// source while its structs follow each other, so when the same clocks
// arrive twice (an item, later its GC) the run that got there first wins.
void Doc::Impl::merge_pending(std::map<std::uint64_t, std::vector<Ref>>& fresh) {
    struct Src {
        std::vector<Ref*> v;
        std::size_t i = 0;
        Ref* curr() const { return i < v.size() ? v[i] : nullptr; }
    };
    // Iterating the map backwards yields clients in descending order, each with its refs as
    // stored. Refs whose item has been moved out are left out.
    auto flatten = [](std::map<std::uint64_t, std::vector<Ref>>& m) {
        Src s;
        for (auto c = m.rbegin(); c != m.rend(); ++c)
            for (Ref& r : c->second)
                if (r.item)
                    s.v.push_back(&r);
        return s;
    };
    Src old_src = flatten(pending), new_src = flatten(fresh);
    // The struct being written; a skip over a gap is written as nothing.
    struct Write {
        Ref* ref = nullptr;
        std::uint64_t client = 0, clock = 0, len = 0;
        std::uint64_t end() const {
            return ref ? ref->item->id.clock + ref->item->length : clock + len;
        }
        std::uint64_t owner() const { return ref ? ref->item->id.client : client; }
    };
    std::optional<Write> cw;
    std::map<std::uint64_t, std::vector<Ref>> out;
    auto flush = [&]() {
        if (cw && cw->ref)
            out[cw->ref->item->id.client].push_back(std::move(*cw->ref));
    };
    // The reference's comparator, including its answer for an item and a
    // GC at the same clock, which is not antisymmetric: with two sources
    // its sort swaps them whenever this says the second comes first.
    auto before = [](const Ref* a, const Ref* b) {
        const Id &x = a->item->id, &y = b->item->id;
        if (x.client != y.client)
            return x.client > y.client;
        if (x.clock != y.clock)
            return x.clock < y.clock;
        return a->item->is_gc() != b->item->is_gc();
    };
    // Exhausted sources are dropped. With two left, the one whose current struct comes first by
    // `before` leads this round.
    std::vector<Src*> ord{&old_src, &new_src};
    while (true) {
        std::erase_if(ord, [](const Src* d) { return !d->curr(); });
        if (ord.empty())
            break;
        if (ord.size() == 2 && before(ord[1]->curr(), ord[0]->curr()))
            std::swap(ord[0], ord[1]);
        Src& d = *ord[0];
        const std::uint64_t first_client = d.curr()->item->id.client;
        if (cw) {
            Ref* curr = d.curr();
            bool iterated = false;
            // First skips the leading source's structs that end within what is already written for
            // this or a lower client. If the skip lands on another client, or past a gap, the loop
            // starts over so the sources are compared again.
            while (curr && curr->item->id.clock + curr->item->length <= cw->end() &&
                   curr->item->id.client >= cw->owner()) {
                ++d.i;
                curr = d.curr();
                iterated = true;
            }
            if (!curr || curr->item->id.client != first_client ||
                (iterated && curr->item->id.clock > cw->end()))
                continue;
            // A struct of a new client closes the current write and starts a fresh one.
            if (first_client != cw->owner()) {
                flush();
                cw = Write{curr};
                ++d.i;
            } else if (cw->end() < curr->item->id.clock) {
                if (!cw->ref) {
                    cw->len = curr->item->id.clock + curr->item->length - cw->clock;
                } else {
                    const std::uint64_t from = cw->end();
                    flush();
                    cw = Write{nullptr, first_client, from, curr->item->id.clock - from};
                }
            } else {
                // curr overlaps what is written. diff is the overlap: end 10 with curr at 8 length
                // 5 gives 2. curr is cut to 10..13, or, under a gap write, the gap shrinks
                // instead.
                const std::uint64_t diff = cw->end() - curr->item->id.clock;
                if (diff > 0) {
                    if (!cw->ref)
                        cw->len -= diff;
                    else
                        slice_ref(*curr, diff);
                }
                // Two GCs in a row merge into one by adding lengths. Anything else flushes and
                // writes curr.
                if (cw->ref && cw->ref->item->is_gc() && curr->item->is_gc()) {
                    cw->ref->item->length += curr->item->length;
                } else {
                    flush();
                    cw = Write{curr};
                    ++d.i;
                }
            }
        } else {
            cw = Write{d.curr()};
            ++d.i;
        }
        // Then keeps taking this source's structs of the same client while each starts exactly at
        // the write's end.
        for (Ref* next = d.curr();
             next && next->item->id.client == first_client && next->item->id.clock == cw->end();
             next = d.curr()) {
            flush();
            cw = Write{next};
            ++d.i;
        }
    }
    flush();
    // The merged result replaces pending. Gap writes left nothing in it.
    pending = std::move(out);
}

// Applies the deletions within what the document has and returns the rest. A range is split at
// state(client). With state 10, the range 8..15 deletes clocks 8 and 9 and keeps 10..15 unapplied.
// Structs are split where the range starts or ends inside them, so only the range is deleted.
DeleteSet Doc::Impl::apply_delete_set(const DeleteSet& in) {
    DeleteSet unapplied;
    for (const auto& [client, ranges] : in.clients) {
        const std::uint64_t st = state(client);
        for (const Range& rg : ranges) {
            const std::uint64_t clock = rg.clock, end = rg.clock + rg.len;
            if (clock >= st) {
                unapplied.add(client, clock, rg.len);
                continue;
            }
            if (st < end)
                unapplied.add(client, st, end - st);
            auto& v = structs_of(client);
            std::size_t i = find_index(v, clock);
            Item* s = v[i];
            // Only a struct that is still live is split at the start. An already deleted struct is
            // passed over unchanged.
            if (!s->deleted && s->id.clock < clock) {
                v.insert(v.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         split_item(s, clock - s->id.clock));
                ++i;
            }
            while (i < v.size()) {
                s = v[i++];
                if (s->id.clock >= end)
                    break;
                if (!s->deleted) {
                    // The tail split off is inserted right after s, at the next index. Its clock
                    // equals `end`, so the loop stops on it without deleting it.
                    if (end < s->id.clock + s->length)
                        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i),
                                 split_item(s, end - s->id.clock));
                    delete_item(s);
                }
            }
        }
    }
    return unapplied;
}

void Doc::Impl::add_all(DeleteSet& to, const DeleteSet& from) {
    for (const auto& [c, v] : from.clients)
        for (const Range& r : v)
            to.add(c, r.clock, r.len);
}

// Integrates what it can, postpones the rest, then handles the deletions in the same way.
void Doc::Impl::read_update(std::vector<ClientRefs>& cl, const DeleteSet& ds_in) {
    local = false;
    Rest rest = integrate_structs(cl);
    bool retry = false;
    // A retry is needed when some pending missing clock is now below the document's state. That
    // means the structs just integrated may unblock pending ones.
    if (!pending.empty()) {
        for (const auto& [c, clock] : pending_missing)
            if (clock < state(c)) {
                retry = true;
                break;
            }
    }
    // Merges the new missing clocks into the pending ones, keeping the lowest per client.
    for (auto& [c, clock] : rest.missing) {
        auto [f, ok] = pending_missing.try_emplace(c, clock);
        if (!ok && f->second > clock)
            f->second = clock;
    }
    if (!rest.refs.empty())
        waiting_changed = true;
    // With nothing pending, the postponed refs move in directly. Refs emptied by the walk are
    // dropped, and clients left with none get no entry.
    if (pending.empty()) {
        for (auto& [c, v] : rest.refs) {
            std::erase_if(v, [](const Ref& r) { return !r.item; });
            if (!v.empty())
                pending[c] = std::move(v);
        }
    } else if (!rest.refs.empty()) {
        merge_pending(rest.refs);
    }
    DeleteSet ds_rest = apply_delete_set(ds_in);
    if (!ds_rest.empty())
        waiting_changed = true;
    // The old pending deletions are tried again first, since the new structs may now hold their
    // clocks. What still cannot apply is joined with this update's remainder.
    if (!pending_ds.empty()) {
        DeleteSet old = std::move(pending_ds);
        pending_ds = apply_delete_set(old);
        add_all(pending_ds, ds_rest);
        pending_ds.sort_and_merge();
    } else {
        pending_ds = std::move(ds_rest);
    }
    // Yjs keeps what waits encoded, so it comes back highest client first.
    pending_ds.sort_clients_descending();
    // Replays every pending struct as a fresh update with no deletions. The pending state is
    // cleared first, so the recursive call rebuilds it from what still cannot be integrated.
    if (retry) {
        std::vector<ClientRefs> again;
        for (auto& [c, v] : pending) {
            ClientRefs cr;
            cr.client = c;
            cr.refs = std::move(v);
            again.push_back(std::move(cr));
        }
        pending.clear();
        pending_missing.clear();
        read_update(again, DeleteSet{});
    }
}

} // namespace ydoc
