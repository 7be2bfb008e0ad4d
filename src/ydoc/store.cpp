// The struct store: every client's structs in clock order, found by clock and
// split where an update or a deletion cuts into them; the roots by name.

#include "ydoc/internal.hpp"

#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace ydoc {

namespace detail {

using codec::Reader;

void broken(const char* what) {
    std::fprintf(stderr, "ydoc: %s\n", what);
    std::abort();
}

std::uint32_t random_u32() {
    std::uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) != sizeof v)
        broken("no random source");
    return v;
}

std::size_t element_offset(const Item& it, std::uint64_t n) {
    Reader r(std::span(reinterpret_cast<const std::uint8_t*>(it.data().data()), it.data().size()));
    // Walks n encoded elements from the start of the content; kAny elements are skipped by their
    // Any encoding, all others as length-prefixed bytes.
    for (std::uint64_t i = 0; i < n; ++i) {
        if (it.kind == kAny)
            r.skip_any();
        else
            r.var_bytes();
    }
    return static_cast<std::size_t>(r.pos() -
                                    reinterpret_cast<const std::uint8_t*>(it.data().data()));
}

namespace {

// Moves the content from `offset` on into `right` (both of the same kind).
void splice_content(Item& left, Item& right, std::uint64_t offset) {
    switch (left.kind) {
    // Deleted and GC structs carry no content; only their lengths are split.
    case kDeleted:
    case kGC:
        break;
    case kAny:
    case kJson: {
        std::size_t at = element_offset(left, offset);
        std::string_view all = left.data();
        // right is filled first because `all` views left's buffer, which left.set_data frees.
        right.set_data(all.substr(at));
        left.set_data(all.substr(0, at));
        break;
    }
    case kString: {
        // offset counts UTF-16 units, so the UTF-8 text is cut at the matching byte.
        auto [l, r] = codec::split_utf16(left.data(), offset);
        left.set_data(l);
        right.set_data(r);
        break;
    }
    default:
        broken("split of unsplittable content");
    }
}

} // namespace

void drop_front(Item& it, std::uint64_t offset) {
    // The tail moves into tmp and is copied back; tmp frees its own buffer when it goes out of
    // scope.
    Item tmp;
    tmp.kind = it.kind;
    splice_content(it, tmp, offset);
    it.set_data(tmp.data());
    it.length -= offset;
}

} // namespace detail

using namespace detail;

Type* Doc::Impl::root(std::string_view name) {
    auto f = roots.find(name);
    if (f != roots.end())
        return f->second.get();
    auto [it, ok] = roots.emplace(std::string(name), std::make_unique<Type>());
    // A node key of unordered_map keeps its address, so root_name stays valid.
    it->second->root_name = &it->first;
    return it->second.get();
}

Item* Doc::Impl::split_item(Item* left, std::uint64_t diff) {
    auto* right = new Item();
    // For example, splitting {3, 10} of length 5 at diff 2 gives {3, 10} of length 2 and {3, 12}
    // of length 3, with origin {3, 11}. The right part inherits the right origin.
    right->id = {left->id.client, left->id.clock + diff};
    right->kind = left->kind;
    right->left = left;
    right->origin = {left->id.client, left->id.clock + diff - 1};
    right->has_origin = true;
    right->right = left->right;
    right->right_origin = left->right_origin;
    right->has_right_origin = left->has_right_origin;
    right->parent = left->parent;
    // Read before left->length is cut below.
    right->length = left->length - diff;
    if (left->has_sub)
        right->set_sub(left->sub());
    splice_content(*left, *right, diff);
    right->deleted = left->deleted;
    right->keep = left->keep;
    left->right = right;
    if (right->right)
        right->right->left = right;
    // Recorded so that commit can consider merging the two halves again.
    merge_structs.push_back(right->id);
    // If the new right half ends its key's list, the key index must point to it.
    if (right->has_sub && !right->right)
        right->parent->map.put(right);
    left->length = diff;
    return right;
}

Item* Doc::Impl::get_item_clean_start(const Id& id) {
    auto& v = structs_of(id.client);
    std::size_t i = find_index(v, id.clock);
    Item* s = v[i];
    // GC ranges are never split; the whole range is returned.
    if (s->id.clock < id.clock && !s->is_gc()) {
        Item* r = split_item(s, id.clock - s->id.clock);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, r);
        return r;
    }
    return s;
}

Item* Doc::Impl::get_item_clean_end(const Id& id) {
    auto& v = structs_of(id.client);
    std::size_t i = find_index(v, id.clock);
    Item* s = v[i];
    // The left half is returned, so that it ends at id.clock.
    if (id.clock != s->id.clock + s->length - 1 && !s->is_gc()) {
        Item* r = split_item(s, id.clock - s->id.clock + 1);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, r);
    }
    return s;
}

void Doc::Impl::to_gc(Item* it) {
    // clear_content reads the kind to choose between deleting a type and freeing bytes, so it must
    // run before the kind changes.
    it->clear_content();
    it->kind = kGC;
    it->parent = nullptr;
    it->left = it->right = nullptr;
    it->has_origin = it->has_right_origin = false;
    it->deleted = true;
}

std::uint64_t Doc::Impl::fresh_client_id() {
    while (true) {
        // Only 32 bits of randomness; an id already used in the store or in pending is drawn
        // again.
        std::uint64_t id = random_u32();
        if (!clients.contains(id) && !pending.contains(id))
            return id;
    }
}

} // namespace ydoc
