#include "ydoc/doc.hpp"

#include "ydoc/codec.hpp"
#include "ydoc/internal.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sys/random.h>
#include <unordered_set>

namespace ydoc {

using namespace detail;
using codec::ByteWriter;
using codec::Reader;
using codec::Writer;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "ydoc: %s\n", what);
    std::abort();
}

std::uint32_t random_u32() {
    std::uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) != sizeof v)
        broken("no random source");
    return v;
}

bool same(bool ha, const Id& a, bool hb, const Id& b) {
    return ha == hb && (!ha || a == b);
}

bool mergeable(std::uint8_t kind) {
    return kind == kDeleted || kind == kJson || kind == kString || kind == kAny;
}

// Byte offset after `n` elements of Any or JSON content.
std::size_t element_offset(const Item& it, std::uint64_t n) {
    Reader r(std::span(reinterpret_cast<const std::uint8_t*>(it.data().data()), it.data().size()));
    for (std::uint64_t i = 0; i < n; ++i) {
        if (it.kind == kAny)
            r.skip_any();
        else
            r.var_bytes();
    }
    return static_cast<std::size_t>(r.pos() -
                                    reinterpret_cast<const std::uint8_t*>(it.data().data()));
}

// Moves the content from `offset` on into `right` (both of the same kind).
void splice_content(Item& left, Item& right, std::uint64_t offset) {
    switch (left.kind) {
    case kDeleted:
    case kGC:
        break;
    case kAny:
    case kJson: {
        std::size_t at = element_offset(left, offset);
        std::string_view all = left.data();
        right.set_data(all.substr(at));
        left.set_data(all.substr(0, at));
        break;
    }
    case kString: {
        auto [l, r] = codec::split_utf16(left.data(), offset);
        left.set_data(l);
        right.set_data(r);
        break;
    }
    default:
        broken("split of unsplittable content");
    }
}

// Drops the first `offset` units of the content.
void drop_front(Item& it, std::uint64_t offset) {
    Item tmp;
    tmp.kind = it.kind;
    splice_content(it, tmp, offset);
    it.set_data(tmp.data());
    it.length -= offset;
}

} // namespace

struct Doc::SharedGuard {
    std::shared_lock<std::shared_mutex> lock;
};
struct Doc::WriteGuard {
    std::unique_lock<std::shared_mutex> lock;
};

struct Doc::Impl {
    mutable std::shared_mutex mu;
    // Read without the lock, so that it can be asked inside a transaction.
    std::atomic<std::uint64_t> client_id = 0;
    std::unordered_map<std::uint64_t, std::vector<Item*>> clients;
    std::unordered_map<std::string, std::unique_ptr<Type>, StringHash, std::equal_to<>> roots;
    // Structs and deletions waiting for structs that have not arrived.
    std::map<std::uint64_t, std::vector<Ref>> pending;
    std::unordered_map<std::uint64_t, std::uint64_t> pending_missing;
    DeleteSet pending_ds;
    // Something new waits since the transaction began: nothing changed in
    // the document, but its encoding did, and it has to be saved.
    bool waiting_changed = false;
    Observer observer;

    // The open write transaction.
    std::string origin;
    bool local = true;
    std::unordered_map<std::uint64_t, std::uint64_t> before; // clients it touched
    DeleteSet ds;
    std::vector<Id> merge_structs;
    // Buffers kept between transactions.
    std::string scratch;
    std::vector<std::uint8_t> update_buf;

    ~Impl() {
        for (auto& [c, v] : clients)
            for (Item* it : v)
                delete it;
    }

    // ---- store -------------------------------------------------------------

    std::uint64_t state(std::uint64_t client) const {
        auto f = clients.find(client);
        if (f == clients.end() || f->second.empty())
            return 0;
        const Item* last = f->second.back();
        return last->id.clock + last->length;
    }

    std::uint64_t before_state(std::uint64_t client) const {
        auto f = before.find(client);
        return f != before.end() ? f->second : state(client);
    }

    static std::size_t find_index(const std::vector<Item*>& v, std::uint64_t clock) {
        std::size_t lo = 0, hi = v.size();
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            const Item* m = v[mid];
            if (m->id.clock <= clock) {
                if (clock < m->id.clock + m->length)
                    return mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        broken("struct not found");
    }

    std::vector<Item*>& structs_of(std::uint64_t client) {
        auto f = clients.find(client);
        if (f == clients.end())
            broken("unknown client");
        return f->second;
    }

    Item* get_item(const Id& id) {
        auto& v = structs_of(id.client);
        return v[find_index(v, id.clock)];
    }

    void add_struct(Item* it) {
        auto& v = clients[it->id.client];
        std::uint64_t st = v.empty() ? 0 : v.back()->id.clock + v.back()->length;
        if (st != it->id.clock)
            broken("struct out of order");
        before.try_emplace(it->id.client, st);
        v.push_back(it);
    }

    Type* root(std::string_view name) {
        auto f = roots.find(name);
        if (f != roots.end())
            return f->second.get();
        auto [it, ok] = roots.emplace(std::string(name), std::make_unique<Type>());
        it->second->root_name = &it->first;
        return it->second.get();
    }

    Item* split_item(Item* left, std::uint64_t diff) {
        auto* right = new Item();
        right->id = {left->id.client, left->id.clock + diff};
        right->kind = left->kind;
        right->left = left;
        right->origin = {left->id.client, left->id.clock + diff - 1};
        right->has_origin = true;
        right->right = left->right;
        right->right_origin = left->right_origin;
        right->has_right_origin = left->has_right_origin;
        right->parent = left->parent;
        right->length = left->length - diff;
        if (left->has_sub)
            right->set_sub(left->sub());
        splice_content(*left, *right, diff);
        right->deleted = left->deleted;
        right->keep = left->keep;
        left->right = right;
        if (right->right)
            right->right->left = right;
        merge_structs.push_back(right->id);
        if (right->has_sub && !right->right)
            right->parent->map.put(right);
        left->length = diff;
        return right;
    }

    Item* get_item_clean_start(const Id& id) {
        auto& v = structs_of(id.client);
        std::size_t i = find_index(v, id.clock);
        Item* s = v[i];
        if (s->id.clock < id.clock && !s->is_gc()) {
            Item* r = split_item(s, id.clock - s->id.clock);
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, r);
            return r;
        }
        return s;
    }

    Item* get_item_clean_end(const Id& id) {
        auto& v = structs_of(id.client);
        std::size_t i = find_index(v, id.clock);
        Item* s = v[i];
        if (id.clock != s->id.clock + s->length - 1 && !s->is_gc()) {
            Item* r = split_item(s, id.clock - s->id.clock + 1);
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, r);
        }
        return s;
    }

    static void to_gc(Item* it) {
        it->clear_content();
        it->kind = kGC;
        it->parent = nullptr;
        it->left = it->right = nullptr;
        it->has_origin = it->has_right_origin = false;
        it->deleted = true;
    }

    // ---- integration -------------------------------------------------------

    // Returns the client of a missing dependency, or resolves the struct's
    // neighbours and parent and returns nullopt.
    std::optional<std::uint64_t> get_missing(Ref& ref) {
        Item* it = ref.item.get();
        if (it->is_gc())
            return std::nullopt;
        const std::uint64_t c = it->id.client;
        if (it->has_origin && it->origin.client != c &&
            it->origin.clock >= state(it->origin.client))
            return it->origin.client;
        if (it->has_right_origin && it->right_origin.client != c &&
            it->right_origin.clock >= state(it->right_origin.client))
            return it->right_origin.client;
        if (ref.parent_kind == 2 && ref.a != c && ref.b >= state(ref.a))
            return ref.a;

        if (it->has_origin) {
            it->left = get_item_clean_end(it->origin);
            it->origin = it->left->last_id();
        }
        if (it->has_right_origin) {
            it->right = get_item_clean_start(it->right_origin);
            it->right_origin = it->right->id;
        }
        Type* root_parent = ref.parent_kind == 1 ? it->parent : nullptr;
        it->parent = nullptr;
        if ((it->left && it->left->is_gc()) || (it->right && it->right->is_gc())) {
            // parent stays null: integrated as GC
        } else if (ref.parent_kind == 0) {
            if (it->left) {
                it->parent = it->left->parent;
                if (it->left->has_sub)
                    it->set_sub(it->left->sub());
            } else if (it->right) {
                it->parent = it->right->parent;
                if (it->right->has_sub)
                    it->set_sub(it->right->sub());
            }
        } else {
            Type* p = root_parent;
            if (ref.parent_kind == 2) {
                Item* pi = get_item(ref.parent_id());
                if (!pi->is_gc() && pi->kind == kType)
                    p = pi->type();
            }
            it->parent = p;
        }
        return std::nullopt;
    }

    Item* map_leftmost(Type* t, std::string_view key) {
        Item* o = t->map.find(key);
        while (o && o->left)
            o = o->left;
        return o;
    }

    // Takes ownership of `it`.
    void integrate(Item* it, std::uint64_t offset) {
        if (offset > 0) {
            it->id.clock += offset;
            if (it->is_gc()) {
                it->length -= offset;
            } else {
                it->left = get_item_clean_end({it->id.client, it->id.clock - 1});
                it->origin = it->left->last_id();
                it->has_origin = true;
                drop_front(*it, offset);
            }
        }
        if (it->is_gc() || !it->parent) {
            to_gc(it);
            add_struct(it);
            return;
        }
        Type* parent = it->parent;
        if ((!it->left && (!it->right || it->right->left)) ||
            (it->left && it->left->right != it->right)) {
            Item* left = it->left;
            Item* o;
            if (left)
                o = left->right;
            else if (it->has_sub)
                o = map_leftmost(parent, it->sub());
            else
                o = parent->start;
            std::unordered_set<Item*> conflicting;
            std::unordered_set<Item*> before_origin;
            while (o && o != it->right) {
                before_origin.insert(o);
                conflicting.insert(o);
                if (same(it->has_origin, it->origin, o->has_origin, o->origin)) {
                    if (o->id.client < it->id.client) {
                        left = o;
                        conflicting.clear();
                    } else if (same(it->has_right_origin, it->right_origin, o->has_right_origin,
                                    o->right_origin)) {
                        break;
                    }
                } else if (o->has_origin && before_origin.contains(get_item(o->origin))) {
                    if (!conflicting.contains(get_item(o->origin))) {
                        left = o;
                        conflicting.clear();
                    }
                } else {
                    break;
                }
                o = o->right;
            }
            it->left = left;
        }
        if (it->left) {
            it->right = it->left->right;
            it->left->right = it;
        } else {
            Item* r;
            if (it->has_sub) {
                r = map_leftmost(parent, it->sub());
            } else {
                r = parent->start;
                parent->start = it;
            }
            it->right = r;
        }
        if (it->right) {
            it->right->left = it;
        } else if (it->has_sub) {
            parent->map.put(it);
            if (it->left)
                delete_item(it->left);
        }
        add_struct(it);
        if (it->kind == kType)
            it->type()->item = it;
        else if (it->kind == kDeleted && !it->deleted) {
            it->deleted = true;
            ds.add(it->id.client, it->id.clock, it->length);
        }
        if ((parent->item && parent->item->deleted) || (it->has_sub && it->right))
            delete_item(it);
    }

    void delete_item(Item* first) {
        std::vector<Item*> stack{first};
        while (!stack.empty()) {
            Item* it = stack.back();
            stack.pop_back();
            if (it->deleted)
                continue;
            it->deleted = true;
            ds.add(it->id.client, it->id.clock, it->length);
            if (Type* t = it->type()) {
                auto visit = [&](Item* c) {
                    if (!c->deleted)
                        stack.push_back(c);
                    else if (c->id.clock < before_state(c->id.client))
                        merge_structs.push_back(c->id);
                };
                for (Item* c = t->start; c; c = c->right)
                    visit(c);
                t->map.for_each(visit);
            }
        }
    }

    // Replaces deleted content by its length; children of a collected type
    // become GC ranges.
    void gc_item(Item* first) {
        std::vector<std::pair<Item*, bool>> stack{{first, false}};
        while (!stack.empty()) {
            auto [it, parent_gcd] = stack.back();
            stack.pop_back();
            // A child left live (a malformed update can leave one out of
            // reach of the deletion) goes with its type all the same: it
            // must not outlive it.
            if (it->is_gc() || (!it->deleted && !parent_gcd))
                continue;
            if (Type* t = it->type()) {
                for (Item* c = t->start; c; c = c->right)
                    stack.push_back({c, true});
                t->map.for_each([&](Item* c) {
                    for (Item* x = c; x; x = x->left)
                        stack.push_back({x, true});
                });
                t->start = nullptr;
                t->map.clear();
            }
            if (parent_gcd) {
                to_gc(it);
            } else {
                // The key stays: a deleted map entry is still written with it.
                if (it->kind == kType) {
                    std::string key(it->sub());
                    bool had = it->has_sub;
                    it->clear_content();
                    it->kind = kDeleted;
                    if (had)
                        it->set_sub(key);
                } else {
                    it->drop_content();
                    it->kind = kDeleted;
                }
            }
        }
    }

    struct Rest {
        std::map<std::uint64_t, std::vector<Ref>> refs;
        std::unordered_map<std::uint64_t, std::uint64_t> missing;
    };

    Rest integrate_structs(std::vector<ClientRefs>& cl) {
        Rest rest;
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
        ClientRefs* cur = next_target();
        if (!cur)
            return rest;
        Ref* head = &cur->refs[cur->i++];
        while (true) {
            if (head->item) {
                const std::uint64_t client = head->item->id.client;
                const std::uint64_t local = state(client);
                const std::uint64_t clock = head->item->id.clock;
                if (local < clock) {
                    stack.push_back(head);
                    update_missing(client, clock - 1);
                    stack_to_rest();
                } else if (auto missing = get_missing(*head)) {
                    stack.push_back(head);
                    auto f = idx.find(*missing);
                    ClientRefs* m = f != idx.end() && !done[f->second] ? &cl[f->second] : nullptr;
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
    static void slice_ref(Ref& r, std::uint64_t off) {
        Item& it = *r.item;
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
    void merge_pending(std::map<std::uint64_t, std::vector<Ref>>& fresh) {
        struct Src {
            std::vector<Ref*> v;
            std::size_t i = 0;
            Ref* curr() const { return i < v.size() ? v[i] : nullptr; }
        };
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
                while (curr && curr->item->id.clock + curr->item->length <= cw->end() &&
                       curr->item->id.client >= cw->owner()) {
                    ++d.i;
                    curr = d.curr();
                    iterated = true;
                }
                if (!curr || curr->item->id.client != first_client ||
                    (iterated && curr->item->id.clock > cw->end()))
                    continue;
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
                    const std::uint64_t diff = cw->end() - curr->item->id.clock;
                    if (diff > 0) {
                        if (!cw->ref)
                            cw->len -= diff;
                        else
                            slice_ref(*curr, diff);
                    }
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
            for (Ref* next = d.curr();
                 next && next->item->id.client == first_client && next->item->id.clock == cw->end();
                 next = d.curr()) {
                flush();
                cw = Write{next};
                ++d.i;
            }
        }
        flush();
        pending = std::move(out);
    }

    DeleteSet apply_delete_set(const DeleteSet& in) {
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

    static void add_all(DeleteSet& to, const DeleteSet& from) {
        for (const auto& [c, v] : from.clients)
            for (const Range& r : v)
                to.add(c, r.clock, r.len);
    }

    void read_update(std::vector<ClientRefs>& cl, const DeleteSet& ds_in) {
        local = false;
        Rest rest = integrate_structs(cl);
        bool retry = false;
        if (!pending.empty()) {
            for (const auto& [c, clock] : pending_missing)
                if (clock < state(c)) {
                    retry = true;
                    break;
                }
        }
        for (auto& [c, clock] : rest.missing) {
            auto [f, ok] = pending_missing.try_emplace(c, clock);
            if (!ok && f->second > clock)
                f->second = clock;
        }
        if (!rest.refs.empty())
            waiting_changed = true;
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
        if (!pending_ds.empty()) {
            DeleteSet old = std::move(pending_ds);
            pending_ds = apply_delete_set(old);
            add_all(pending_ds, ds_rest);
            pending_ds.sort_and_merge();
        } else {
            pending_ds = std::move(ds_rest);
        }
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

    // ---- end of transaction ------------------------------------------------

    bool merge_with(Item* l, Item* r) {
        if (l->is_gc() != r->is_gc())
            return false;
        if (l->is_gc()) {
            l->length += r->length;
            return true;
        }
        if (r->has_origin && r->origin == l->last_id() && l->right == r &&
            same(l->has_right_origin, l->right_origin, r->has_right_origin, r->right_origin) &&
            l->id.client == r->id.client && l->id.clock + l->length == r->id.clock &&
            l->deleted == r->deleted && l->kind == r->kind && mergeable(l->kind)) {
            if (r->keep)
                l->keep = true;
            l->right = r->right;
            if (l->right)
                l->right->left = l;
            l->length += r->length;
            l->append_data(r->data());
            return true;
        }
        return false;
    }

    std::size_t try_merge_with_lefts(std::vector<Item*>& v, std::size_t pos) {
        std::size_t i = pos;
        while (i > 0) {
            Item* right = v[i];
            Item* left = v[i - 1];
            if (left->deleted == right->deleted && left->is_gc() == right->is_gc() &&
                merge_with(left, right)) {
                if (!right->is_gc() && right->has_sub &&
                    right->parent->map.find(right->sub()) == right)
                    right->parent->map.put(left);
                --i;
                continue;
            }
            break;
        }
        std::size_t merged = pos - i;
        if (merged) {
            auto first = v.begin() + static_cast<std::ptrdiff_t>(pos + 1 - merged);
            for (auto p = first; p != first + static_cast<std::ptrdiff_t>(merged); ++p)
                delete *p;
            v.erase(first, first + static_cast<std::ptrdiff_t>(merged));
        }
        return merged;
    }

    void commit() {
        ds.sort_and_merge();
        // Collect deleted content.
        for (auto& [client, ranges] : ds.clients) {
            auto& v = structs_of(client);
            for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
                const std::uint64_t end = r->clock + r->len;
                for (std::size_t si = find_index(v, r->clock); si < v.size(); ++si) {
                    Item* s = v[si];
                    if (s->id.clock >= end)
                        break;
                    if (!s->is_gc() && s->deleted && !s->keep)
                        gc_item(s);
                }
            }
        }
        // Merge what the deletions made mergeable.
        for (auto& [client, ranges] : ds.clients) {
            auto& v = structs_of(client);
            for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
                std::ptrdiff_t si = static_cast<std::ptrdiff_t>(
                    std::min(v.size() - 1, 1 + find_index(v, r->clock + r->len - 1)));
                while (si > 0 && v[static_cast<std::size_t>(si)]->id.clock >= r->clock)
                    si -= 1 + static_cast<std::ptrdiff_t>(
                                  try_merge_with_lefts(v, static_cast<std::size_t>(si)));
            }
        }
        bool changed = false;
        for (auto& [client, clock] : before) {
            auto& v = structs_of(client);
            if (state(client) == clock)
                continue;
            changed = true;
            std::ptrdiff_t first =
                static_cast<std::ptrdiff_t>(std::max<std::size_t>(find_index(v, clock), 1));
            for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(v.size()) - 1; i >= first;)
                i -= 1 + static_cast<std::ptrdiff_t>(
                             try_merge_with_lefts(v, static_cast<std::size_t>(i)));
        }
        for (auto i = merge_structs.size(); i-- > 0;) {
            const Id id = merge_structs[i];
            auto& v = structs_of(id.client);
            std::size_t pos = find_index(v, id.clock);
            if (pos + 1 < v.size() && try_merge_with_lefts(v, pos + 1) > 1)
                continue;
            if (pos > 0)
                try_merge_with_lefts(v, pos);
        }
        if (!local && before.contains(client_id.load()))
            client_id = fresh_client_id();
        if (observer && (changed || !ds.empty() || waiting_changed)) {
            std::vector<std::uint8_t>& out = update_buf;
            out.clear();
            ByteWriter w(out);
            write_structs_since(w, before, false);
            write_delete_set(w, ds);
            observer(out, origin);
        }
        before.clear();
        ds.clients.clear();
        merge_structs.clear();
        waiting_changed = false;
        origin.clear();
        local = true;
    }

    std::uint64_t fresh_client_id() {
        while (true) {
            std::uint64_t id = random_u32();
            if (!clients.contains(id) && !pending.contains(id))
                return id;
        }
    }

    // ---- encoding ----------------------------------------------------------

    // `merged`: written the way the reference writes an update that went
    // through its merge of updates, which drops the key of an item that has
    // a neighbour to take it from.
    void write_item(ByteWriter& w, const Item& it, std::uint64_t offset, const Ref* ref,
                    bool merged = false, std::uint64_t extra = 0) {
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
    void write_structs_since(ByteWriter& w,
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

    static void write_delete_set(ByteWriter& w, DeleteSet& ds) {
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

    bool has_pending() const {
        for (auto& [c, v] : pending)
            if (!v.empty())
                return true;
        for (auto& [c, v] : pending_ds.clients)
            if (!v.empty())
                return true;
        return false;
    }

    DeleteSet store_delete_set() const {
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
    std::size_t content_bytes() const {
        std::size_t n = 16;
        for (auto& [c, v] : clients) {
            n += 24;
            for (const Item* it : v)
                n += 16 + it->data().size() + it->sub().size() +
                     (it->parent && !it->parent->item ? it->parent->root_name->size() : 0);
        }
        return n;
    }

    std::vector<std::uint8_t> encode_state(std::span<const std::uint8_t> sv_bytes) {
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

    std::vector<std::uint8_t> encode_state_vector() const {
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

    // ---- reading -----------------------------------------------------------

    static std::optional<Any> value_of(const Item& it) {
        Reader r(
            std::span(reinterpret_cast<const std::uint8_t*>(it.data().data()), it.data().size()));
        switch (it.kind) {
        case kAny: {
            for (std::uint64_t i = 0; i + 1 < it.length; ++i)
                r.skip_any();
            return codec::read_any(r);
        }
        case kJson: {
            for (std::uint64_t i = 0; i + 1 < it.length; ++i)
                r.var_bytes();
            auto v = codec::json_to_any_value(r.var_bytes());
            return v ? std::optional<Any>(std::move(*v)) : std::nullopt;
        }
        case kEmbed: {
            auto v = codec::json_to_any_value(r.var_bytes());
            return v ? std::optional<Any>(std::move(*v)) : std::nullopt;
        }
        case kBinary: {
            auto b = r.var_bytes();
            return Any{Bytes(b.begin(), b.end())};
        }
        case kString: {
            // The last UTF-16 unit; half of a surrogate pair reads as U+FFFD.
            std::string_view s = it.data();
            std::size_t i = s.size();
            while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xc0) == 0x80)
                --i;
            if (i == 0)
                return Any{std::string()};
            std::string last(s.substr(i - 1));
            if (static_cast<unsigned char>(last[0]) >= 0xf0)
                return Any{std::string("\xEF\xBF\xBD")};
            return Any{std::move(last)};
        }
        case kFormat:
        case kDeleted:
            return Any{Undefined{}};
        default:
            return std::nullopt; // shared types and sub-documents
        }
    }

    const Item* live(std::string_view map, std::string_view key) const {
        auto rf = roots.find(map);
        if (rf == roots.end())
            return nullptr;
        Item* it = rf->second->map.find(key);
        if (!it || it->deleted)
            return nullptr;
        return it;
    }

    void set(std::string_view map, std::string_view key, Any value) {
        Type* t = root(map);
        Item* left = t->map.find(key);
        auto* it = new Item();
        // Clocks end at the largest integer the encoding carries: a client
        // that got there (an update can take it there) writes on as another.
        if (state(client_id.load()) >= codec::max_safe)
            client_id = fresh_client_id();
        const std::uint64_t self = client_id.load();
        it->id = {self, state(self)};
        it->left = left;
        if (left) {
            it->origin = left->last_id();
            it->has_origin = true;
        }
        it->parent = t;
        std::string& buf = scratch;
        buf.clear();
        Writer w(buf);
        if (auto* b = std::get_if<Bytes>(&value.value)) {
            it->kind = kBinary;
            w.var_string(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
        } else {
            it->kind = kAny;
            codec::write_any(w, value);
        }
        it->set_sub_and_data(key, buf);
        it->length = 1;
        integrate(it, 0);
    }
};

// ---- public interface --------------------------------------------------------

Doc::Doc() : Doc(random_u32()) {}
Doc::Doc(std::uint32_t client_id) : impl_(std::make_unique<Impl>()) {
    impl_->client_id = client_id;
}
Doc::~Doc() = default;

std::uint32_t Doc::client_id() const {
    return static_cast<std::uint32_t>(impl_->client_id.load());
}

void Doc::set_observer(Observer observer) {
    std::unique_lock lock(impl_->mu);
    impl_->observer = std::move(observer);
}

std::unique_ptr<Doc::SharedGuard, void (*)(Doc::SharedGuard*)> Doc::lock_shared() const {
    return {new SharedGuard{std::shared_lock(impl_->mu)}, [](SharedGuard* g) { delete g; }};
}

std::unique_ptr<Doc::WriteGuard, void (*)(Doc::WriteGuard*)>
Doc::begin_write(std::string_view origin) {
    auto g = std::unique_ptr<WriteGuard, void (*)(WriteGuard*)>(
        new WriteGuard{std::unique_lock(impl_->mu)}, [](WriteGuard* g) { delete g; });
    impl_->origin.assign(origin);
    impl_->local = true;
    return g;
}

void Doc::commit() {
    impl_->commit();
}

std::expected<void, Error> Doc::apply_update(std::span<const std::uint8_t> bytes,
                                             std::string_view origin) {
    auto u = decode_update(bytes);
    if (!u)
        return std::unexpected(u.error());
    return write(origin, [&](WriteTxn& t) { return t.apply(std::move(*u)); });
}

std::vector<std::uint8_t> Doc::encode_state_as_update() const {
    return read([](const ReadTxn& t) { return t.encode_state_as_update(); });
}

std::optional<Any> ReadTxn::get(std::string_view map, std::string_view key) const {
    const Item* it = doc_.impl_->live(map, key);
    if (!it)
        return std::nullopt;
    return Doc::Impl::value_of(*it);
}

std::vector<std::pair<std::string, Any>> ReadTxn::entries(std::string_view map) const {
    std::vector<std::pair<std::string, Any>> out;
    auto& roots = doc_.impl_->roots;
    auto rf = roots.find(map);
    if (rf == roots.end())
        return out;
    rf->second->map.for_each([&](const Item* it) {
        if (it->deleted)
            return;
        if (auto v = Doc::Impl::value_of(*it))
            out.emplace_back(std::string(it->sub()), std::move(*v));
    });
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::vector<std::uint8_t> ReadTxn::encode_state_as_update(std::span<const std::uint8_t> sv) const {
    return doc_.impl_->encode_state(sv);
}

std::vector<std::uint8_t> ReadTxn::encode_state_vector() const {
    return doc_.impl_->encode_state_vector();
}

void WriteTxn::ensure_map(std::string_view map) {
    doc_.impl_->root(map);
}

void WriteTxn::set(std::string_view map, std::string_view key, Any value) {
    doc_.impl_->set(map, key, std::move(value));
}

void WriteTxn::remove(std::string_view map, std::string_view key) {
    auto& impl = *doc_.impl_;
    Type* t = impl.root(map);
    if (Item* it = t->map.find(key))
        impl.delete_item(it);
}

std::expected<void, Error> WriteTxn::apply(DecodedUpdate update) {
    if (!update.impl)
        return std::unexpected(Error{"empty update"});
    auto& impl = *doc_.impl_;
    auto& u = *update.impl;
    // Root types come into being as soon as an update names them.
    std::vector<Type*> roots;
    roots.reserve(u.names.size());
    for (const auto& n : u.names)
        roots.push_back(impl.root(n));
    for (auto& cr : u.clients) {
        for (auto& r : cr.refs)
            if (r.item && r.parent_kind == 1)
                r.item->parent = roots[r.name];
        auto& v = impl.clients[cr.client];
        if (v.capacity() < v.size() + cr.refs.size())
            v.reserve(std::max(v.size() + cr.refs.size(), 2 * v.size()));
    }
    impl.read_update(u.clients, u.ds);
    return {};
}

} // namespace ydoc
