// The end of a write transaction: deleted content collected, neighbouring
// structs merged, a new client id when needed, the observer told.

#include "ydoc/internal.hpp"

#include <algorithm>

namespace ydoc {

using namespace detail;
using codec::ByteWriter;

namespace {

// Only these kinds are joined by appending one item's data to another's; any other kind keeps one
// struct per item.
bool mergeable(std::uint8_t kind) {
    return kind == kDeleted || kind == kJson || kind == kString || kind == kAny;
}

} // namespace

// Replaces deleted content by its length; children of a collected type
// become GC ranges.
void Doc::Impl::gc_item(Item* first) {
    // The flag marks an item reached through a collected type. Such an item becomes a GC range
    // whether it is deleted or not, while the first item stays an Item of kind kDeleted.
    std::vector<std::pair<Item*, bool>> stack{{first, false}};
    while (!stack.empty()) {
        auto [it, parent_gcd] = stack.back();
        stack.pop_back();
        // A child left live (a malformed update can leave one out of
        // reach of the deletion) goes with its type all the same: it
        // must not outlive it.
        if (it->is_gc() || (!it->deleted && !parent_gcd))
            continue;
        // List children, and each map entry with its left chain of earlier values, are pushed.
        // Then start and map are emptied so the type no longer reaches them.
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

// Two GC ranges join by length alone. Items join only when r directly continues l: same client,
// r's clock right after l's (clock 5 length 3, then clock 8), r's origin is l's last id, r is
// linked as l's right, and both have the same right origin, deleted flag and kind. r is unlinked,
// not freed.
bool Doc::Impl::merge_with(Item* l, Item* r) {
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

// Folds v[pos] into its left neighbour, then that into its left, until a pair refuses. It then
// frees and erases the absorbed structs and returns their count. Example: pos 5 merging twice
// stops at i 3, so v[4] and v[5] are freed and the joined struct sits at index 3.
std::size_t Doc::Impl::try_merge_with_lefts(std::vector<Item*>& v, std::size_t pos) {
    std::size_t i = pos;
    while (i > 0) {
        Item* right = v[i];
        Item* left = v[i - 1];
        if (left->deleted == right->deleted && left->is_gc() == right->is_gc() &&
            merge_with(left, right)) {
            // The key's map entry is moved to the item now holding the content, before the
            // absorbed item is freed below.
            if (!right->is_gc() && right->has_sub && right->parent->map.find(right->sub()) == right)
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

void Doc::Impl::commit() {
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
            // Starts one past the struct holding the range's last clock, so the struct just after
            // the range may join it, and walks left while structs start inside the range. Each
            // step skips the structs just erased and the one that absorbed them; index 0 is never
            // tried, having no left.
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
        // From the struct holding the clock the transaction began at, never below index 1, each
        // struct added since is tried against its left, from the last back.
        std::ptrdiff_t first =
            static_cast<std::ptrdiff_t>(std::max<std::size_t>(find_index(v, clock), 1));
        for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(v.size()) - 1; i >= first;)
            i -= 1 +
                 static_cast<std::ptrdiff_t>(try_merge_with_lefts(v, static_cast<std::size_t>(i)));
    }
    // When the struct after a listed id merged more than once, the chain already went past that
    // id, so the listed struct needs no try of its own.
    for (auto i = merge_structs.size(); i-- > 0;) {
        const Id id = merge_structs[i];
        auto& v = structs_of(id.client);
        std::size_t pos = find_index(v, id.clock);
        if (pos + 1 < v.size() && try_merge_with_lefts(v, pos + 1) > 1)
            continue;
        if (pos > 0)
            try_merge_with_lefts(v, pos);
    }
    // A remote update bringing structs under this document's own client id makes it move to a
    // fresh id for its later local structs.
    if (!local && before.contains(client_id.load()))
        client_id = fresh_client_id();
    // The observer is told only when structs were added, something was deleted or waiting_changed
    // is set. The update is the structs since before, then the delete set, written into the reused
    // update_buf.
    if (observer && (changed || !ds.empty() || waiting_changed)) {
        std::vector<std::uint8_t>& out = update_buf;
        out.clear();
        ByteWriter w(out);
        write_structs_since(w, before, false);
        write_delete_set(w, ds);
        observer(out, origin);
    }
    report_keys();
    // State is reset only now, after the update was written from before and ds; the next
    // transaction starts local with no origin.
    before.clear();
    ds.clear();
    merge_structs.clear();
    waiting_changed = false;
    origin.clear();
    local = true;
}

} // namespace ydoc
