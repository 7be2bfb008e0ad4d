// Integration of one item: where it goes among its concurrent neighbours,
// what it depends on, and deleting an item with its children.

#include "ydoc/internal.hpp"

#include <unordered_set>

namespace ydoc {

using namespace detail;
using codec::Writer;

// Returns the client of a missing dependency, or resolves the struct's
// neighbours and parent and returns nullopt.
std::optional<std::uint64_t> Doc::Impl::get_missing(Ref& ref) {
    // A GC struct has no neighbours or parent to resolve, so it never waits for anything.
    Item* it = ref.item.get();
    if (it->is_gc())
        return std::nullopt;
    const std::uint64_t c = it->id.client;
    // Only a dependency on another client can be missing: an origin clock at or past that client's
    // state means its struct is not in the store yet, so that client is returned and the ref
    // waits. For example, with state(5) = 10, an origin {5, 10} returns 5.
    if (it->has_origin && it->origin.client != c && it->origin.clock >= state(it->origin.client))
        return it->origin.client;
    if (it->has_right_origin && it->right_origin.client != c &&
        it->right_origin.clock >= state(it->right_origin.client))
        return it->right_origin.client;
    // With parent_kind 2 the parent is an item named by client ref.a and clock ref.b, and it must
    // already be stored too.
    if (ref.parent_kind == 2 && ref.a != c && ref.b >= state(ref.a))
        return ref.a;

    // Splits the left neighbour so that it ends at the origin. A GC neighbour is not split, so the
    // origin is rewritten to the end of whatever struct came back.
    if (it->has_origin) {
        it->left = get_item_clean_end(it->origin);
        it->origin = it->left->last_id();
    }
    // Likewise splits the right neighbour so that it starts at right_origin; for a GC neighbour
    // the id moves to the GC range's start.
    if (it->has_right_origin) {
        it->right = get_item_clean_start(it->right_origin);
        it->right_origin = it->right->id;
    }
    // Only parent_kind 1 arrives with the parent already set, so it is kept here before the parent
    // is cleared.
    Type* root_parent = ref.parent_kind == 1 ? it->parent : nullptr;
    it->parent = nullptr;
    // A collected neighbour means the surrounding content is gone; a null parent makes integrate
    // store the item as GC.
    if ((it->left && it->left->is_gc()) || (it->right && it->right->is_gc())) {
        // parent stays null: integrated as GC
    } else if (ref.parent_kind == 0) {
        // parent_kind 0 takes the parent and map key from a neighbour, preferring the left one.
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
            // A collected or non-type parent item leaves p as root_parent, which is null for kind
            // 2, so the item becomes GC.
            if (!pi->is_gc() && pi->kind == kType)
                p = pi->type();
        }
        it->parent = p;
    }
    return std::nullopt;
}

// The key index holds the rightmost item of each key; following left links reaches the first item
// in that key's list.
Item* Doc::Impl::map_leftmost(Type* t, std::string_view key) {
    Item* o = t->map.find(key);
    while (o && o->left)
        o = o->left;
    return o;
}

// Takes ownership of `it`.
void Doc::Impl::integrate(Item* it, std::uint64_t offset) {
    // The first offset units are already stored. For example, item {7, 10} of length 5 with offset
    // 2 becomes {7, 12} of length 3, with its left neighbour ending at {7, 11}.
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
    // A GC struct, or an item whose parent could not be resolved, is stored as a GC range and its
    // content is freed.
    if (it->is_gc() || !it->parent) {
        to_gc(it);
        add_struct(it);
        return;
    }
    Type* parent = it->parent;
    // Must run before linking, so that note_key can still see the root key's old live value.
    if (key_observer && it->has_sub && !parent->item)
        note_written(it);
    // The scan is skipped only when the neighbours are already adjacent: there is no left and
    // right is first, or left->right is right.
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
        // before_origin holds every item scanned; conflicting holds only those scanned since left
        // last moved.
        std::unordered_set<Item*> conflicting;
        std::unordered_set<Item*> before_origin;
        while (o && o != it->right) {
            before_origin.insert(o);
            conflicting.insert(o);
            // With the same origin, the lower client goes first, so the item moves past o. If o
            // has a higher client and the same right origin, the scan stops and the item goes
            // before o.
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
        // With no left, a map item heads its key's list, while a list item becomes the parent's
        // first child.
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
    // Inserting under a deleted type, or a map item that already has a newer value to its right,
    // deletes the item at once.
    if ((parent->item && parent->item->deleted) || (it->has_sub && it->right))
        delete_item(it);
}

// An explicit stack walks nested types without recursion. Items already deleted are skipped, so
// pushing one twice is harmless.
void Doc::Impl::delete_item(Item* first) {
    std::vector<Item*> stack{first};
    while (!stack.empty()) {
        Item* it = stack.back();
        stack.pop_back();
        if (it->deleted)
            continue;
        // Noted before the deleted flag is set, so that note_key records the value as still live.
        if (key_observer && it->has_sub && it->parent && !it->parent->item)
            note_key(it->parent, it->sub());
        it->deleted = true;
        ds.add(it->id.client, it->id.clock, it->length);
        if (Type* t = it->type()) {
            auto visit = [&](Item* c) {
                // Children deleted before this transaction began go to merge_structs so that
                // commit can consider them for merging.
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

// Only the first touch of a (parent, key) pair in a transaction records the old item and value;
// later calls return the same entry.
Doc::Impl::Touched* Doc::Impl::note_key(Type* parent, std::string_view key) {
    auto [f, fresh] = touched.try_emplace({parent, std::string(key)}, Touched{parent, {}, {}, {}});
    if (fresh) {
        if (const Item* cur = parent->map.find(key); cur && !cur->deleted) {
            f->second.old_item = ItemId{cur->id.client, cur->id.clock};
            f->second.old_value = value_of(*cur);
        }
    }
    return &f->second;
}

void Doc::Impl::note_written(Item* it) {
    Touched* t = note_key(it->parent, it->sub());
    KeyChange::Written w{ItemId{it->id.client, it->id.clock}, std::nullopt, std::nullopt};
    if (it->has_origin)
        w.origin = ItemId{it->origin.client, it->origin.clock};
    // kDeleted content carries no value, so w.value stays empty.
    if (it->kind != kDeleted)
        w.value = value_of(*it);
    t->written.push_back(std::move(w));
}

void Doc::Impl::report_keys() {
    if (touched.empty())
        return;
    std::vector<KeyChange> changes;
    changes.reserve(touched.size());
    for (auto& [k, t] : touched) {
        KeyChange c;
        if (const Item* cur = t.root->map.find(k.second); cur && !cur->deleted) {
            c.item = ItemId{cur->id.client, cur->id.clock};
            c.value = value_of(*cur);
        }
        // A key whose live item is unchanged and that saw no writes is not reported.
        if (c.item == t.old_item && t.written.empty())
            continue;
        c.map = *t.root->root_name;
        c.key = k.second;
        c.old_item = t.old_item;
        c.old_value = std::move(t.old_value);
        c.written = std::move(t.written);
        changes.push_back(std::move(c));
    }
    // touched is cleared before the observer runs, so the next transaction starts empty.
    touched.clear();
    if (!changes.empty() && key_observer)
        key_observer(changes, origin);
}

void Doc::Impl::set(std::string_view map, std::string_view key, Any value) {
    Type* t = root(map);
    // The new value goes to the right of the key's current rightmost item. Because integrate finds
    // no right neighbour, the item becomes the key's newest value and deletes the old one.
    Item* left = t->map.find(key);
    auto* it = new Item();
    // Clocks end at the largest integer the encoding carries: a client
    // that got there (an update can take it there) writes on as another.
    if (state(client_id.load()) >= codec::max_safe)
        client_id = fresh_client_id();
    const std::uint64_t self = client_id.load();
    // The next clock after this client's last struct.
    it->id = {self, state(self)};
    it->left = left;
    if (left) {
        it->origin = left->last_id();
        it->has_origin = true;
    }
    it->parent = t;
    // The reused buffer is copied into the item by set_sub_and_data.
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

} // namespace ydoc
