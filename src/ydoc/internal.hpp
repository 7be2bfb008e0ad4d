#pragma once

// The document's struct store, shared by the decoder, integration and the
// encoder. Mirrors the reference implementation's model: every client has a
// contiguous array of structs (items or GC ranges) ordered by clock, and every
// shared type has a doubly linked list of items plus a map from key to the
// rightmost item of that key. Doc::Impl, at the end, holds the document; its
// parts are defined in store, integrate, apply, transaction and encode.cpp.

#include "ydoc/codec.hpp"
#include "ydoc/doc.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace ydoc::detail {

struct Id {
    std::uint64_t client = 0;
    std::uint64_t clock = 0;
    bool operator==(const Id&) const = default;
};

// Content kinds as numbered in the encoding; 0 is a GC range, 10 a skip.
enum Kind : std::uint8_t {
    kGC = 0,
    kDeleted = 1,
    kJson = 2,
    kBinary = 3,
    kString = 4,
    kEmbed = 5,
    kFormat = 6,
    kType = 7,
    kAny = 8,
    kDoc = 9,
    kSkip = 10,
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Item;

// Map entries of a shared type: the rightmost item of each key, found by the
// key that the item itself carries, and kept in the order the keys first
// came (the order a deleted type deletes and collects its entries in, which
// decides what merges after). Open addressing, with each key's hash kept
// beside its slot: a probe reads an item only when the hashes match and
// growing reads none. In a large document the items are far apart in memory,
// and a load looks up mostly keys that are not there yet.
class KeyIndex {
  public:
    Item* find(std::string_view key) const;
    // Inserts the item, or replaces the one with the same key.
    void put(Item* it);
    void clear() {
        slots_.clear();
        hashes_.clear();
        items_.clear();
    }
    template <typename F> void for_each(F&& f) const {
        for (Item* it : items_)
            f(it);
    }

  private:
    static std::uint32_t hash(std::string_view key) {
        std::size_t h = std::hash<std::string_view>{}(key);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
    std::size_t slot_of(std::string_view key, std::uint32_t h) const;
    void grow();
    std::vector<std::uint32_t> slots_; // 0: free, else 1 + index in items_
    std::vector<std::uint32_t> hashes_;
    std::vector<Item*> items_;
};

struct Type {
    Item* item = nullptr; // the item holding this type; null for a root
    Item* start = nullptr;
    KeyIndex map;
    const std::string* root_name = nullptr;
    std::uint8_t ref = 1; // type kind (array, map, text, ...)
    std::string name;     // element and hook types carry a name
    std::string sub;      // the key of the item holding this type, if any
};

// One struct. Kept small: a loaded document holds one per map entry.
struct Item {
    Id id;
    std::uint64_t length = 0;
    Id origin;
    Id right_origin;
    Item* left = nullptr;
    Item* right = nullptr;
    Type* parent = nullptr;

  private:
    // The map key (when has_sub: its length as a varint, then its bytes)
    // followed by the content in its encoded form (Any/JSON: the elements
    // one after the other, the count being `length`; String: the UTF-8
    // text; the rest: the bytes written after the info byte). A kType item
    // holds its shared type instead, which keeps the key.
    union {
        char* bytes_;
        Type* type_;
    };
    std::uint32_t size_ = 0;

  public:
    std::uint8_t kind = kGC;
    bool has_origin : 1 = false;
    bool has_right_origin : 1 = false;
    bool deleted : 1 = false;
    bool keep : 1 = false;
    bool has_sub : 1 = false; // a map entry: sub() is its key

    // Items come from a shared pool: no per-item allocator overhead.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    Item() : bytes_(nullptr) {}
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() { clear_content(); }

    Id last_id() const { return {id.client, id.clock + length - 1}; }
    bool is_gc() const { return kind == kGC; }
    Type* type() const { return kind == kType ? type_ : nullptr; }

    std::string_view sub() const {
        if (!has_sub)
            return {};
        if (kind == kType)
            return type_->sub;
        std::size_t n = 0, i = 0;
        for (int shift = 0;; shift += 7) {
            auto b = static_cast<unsigned char>(bytes_[i++]);
            n |= std::size_t(b & 0x7f) << shift;
            if (b < 0x80)
                break;
        }
        return {bytes_ + i, n};
    }
    std::string_view data() const {
        if (kind == kType)
            return {};
        std::string_view all(bytes_, size_);
        if (has_sub) {
            std::string_view k = sub();
            all.remove_prefix(static_cast<std::size_t>(k.data() + k.size() - bytes_));
        }
        return all;
    }
    // Frees key and content; the kind stays.
    void clear_content() {
        if (kind == kType)
            delete type_;
        else
            std::free(bytes_);
        bytes_ = nullptr;
        size_ = 0;
        has_sub = false;
    }
    void set_type(Type* t) {
        std::string k(sub());
        bool had = has_sub;
        clear_content();
        kind = kType;
        type_ = t;
        t->sub = std::move(k);
        has_sub = had;
    }
    // Replaces the content, keeping the key (kind must not be kType).
    void set_data(std::string_view content) { rebuild(has_sub, sub(), content); }
    // Sets the key, keeping the content.
    void set_sub(std::string_view key) {
        if (kind == kType) {
            type_->sub.assign(key);
            has_sub = true;
        } else {
            rebuild(true, key, data());
        }
    }
    // Sets key and content in one allocation.
    void set_sub_and_data(std::string_view key, std::string_view content) {
        rebuild(true, key, content);
    }
    // Drops the content, keeping the key, without moving it.
    void drop_content() {
        if (kind == kType || !has_sub) {
            set_data({});
            return;
        }
        std::string_view k = sub();
        size_ = static_cast<std::uint32_t>(k.data() + k.size() - bytes_);
        if (char* p = static_cast<char*>(std::realloc(bytes_, size_)))
            bytes_ = p;
    }
    void append_data(std::string_view s) {
        if (s.empty())
            return;
        if (size_ + s.size() > UINT32_MAX)
            too_large();
        char* p = static_cast<char*>(std::realloc(bytes_, size_ + s.size()));
        if (!p)
            std::abort();
        std::memcpy(p + size_, s.data(), s.size());
        bytes_ = p;
        size_ += static_cast<std::uint32_t>(s.size());
    }

  private:
    [[noreturn]] static void too_large() {
        std::fputs("ydoc: content over 4 GiB\n", stderr);
        std::abort();
    }
    // Builds the new buffer before freeing the old one: the views may point
    // into it.
    void rebuild(bool with_key, std::string_view key, std::string_view content) {
        char head[10];
        std::size_t hn = 0;
        if (with_key) {
            std::size_t n = key.size();
            while (n > 0x7f) {
                head[hn++] = static_cast<char>(0x80 | (n & 0x7f));
                n >>= 7;
            }
            head[hn++] = static_cast<char>(n);
        }
        std::size_t total = hn + key.size() * with_key + content.size();
        if (total > UINT32_MAX)
            too_large();
        char* p = nullptr;
        if (total) {
            p = static_cast<char*>(std::malloc(total));
            if (!p)
                std::abort();
            std::memcpy(p, head, hn);
            if (with_key && !key.empty())
                std::memcpy(p + hn, key.data(), key.size());
            if (!content.empty())
                std::memcpy(p + total - content.size(), content.data(), content.size());
        }
        std::free(bytes_);
        bytes_ = p;
        size_ = static_cast<std::uint32_t>(total);
        has_sub = with_key;
    }
};

inline std::size_t KeyIndex::slot_of(std::string_view key, std::uint32_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i] && (hashes_[i] != h || items_[slots_[i] - 1]->sub() != key))
        i = (i + 1) & mask;
    return i;
}

inline Item* KeyIndex::find(std::string_view key) const {
    if (slots_.empty())
        return nullptr;
    const std::uint32_t s = slots_[slot_of(key, hash(key))];
    return s ? items_[s - 1] : nullptr;
}

inline void KeyIndex::grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    std::vector<std::uint32_t> old_hashes = std::move(hashes_);
    slots_.assign(old.empty() ? 8 : old.size() * 2, 0);
    hashes_.assign(slots_.size(), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < old.size(); ++k) {
        if (!old[k])
            continue;
        std::size_t i = old_hashes[k] & mask;
        while (slots_[i]) // keys are distinct: the first free slot
            i = (i + 1) & mask;
        slots_[i] = old[k];
        hashes_[i] = old_hashes[k];
    }
}

inline void KeyIndex::put(Item* it) {
    if ((items_.size() + 1) * 4 > slots_.size() * 3)
        grow();
    const std::string_view key = it->sub();
    const std::uint32_t h = hash(key);
    std::size_t i = slot_of(key, h);
    if (slots_[i]) {
        items_[slots_[i] - 1] = it;
        return;
    }
    items_.push_back(it);
    slots_[i] = static_cast<std::uint32_t>(items_.size());
    hashes_[i] = h;
}

// A struct read from an update, not yet integrated.
struct Ref {
    std::unique_ptr<Item> item; // null for a skip
    // A skip: its clock and length. An item whose parent is another item:
    // that item's client and clock.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    // For parent_kind 1: the root's name in the update's name table, until
    // the update is applied and item->parent is that root.
    std::uint32_t name = 0;
    std::uint8_t parent_kind = 0; // 0 from the neighbours, 1 a root, 2 an item

    Id parent_id() const { return {a, b}; }
    std::uint64_t start() const { return item ? item->id.clock : a; }
    std::uint64_t size() const { return item ? item->length : b; }
};

struct ClientRefs {
    std::uint64_t client = 0;
    std::vector<Ref> refs;
    std::size_t i = 0;
};

struct Range {
    std::uint64_t clock;
    std::uint64_t len;
};

// Clients are kept in the order they were first added: deletions are
// applied in the order an update lists them, and that order decides which
// already deleted children of a deleted type are merged afterwards.
struct DeleteSet {
    std::vector<std::pair<std::uint64_t, std::vector<Range>>> clients;
    std::unordered_map<std::uint64_t, std::size_t> index;
    void add(std::uint64_t client, std::uint64_t clock, std::uint64_t len) {
        auto [f, fresh] = index.try_emplace(client, clients.size());
        if (fresh)
            clients.emplace_back(client, std::vector<Range>{});
        clients[f->second].second.push_back({clock, len});
    }
    const std::vector<Range>* find(std::uint64_t client) const {
        auto f = index.find(client);
        return f != index.end() ? &clients[f->second].second : nullptr;
    }
    void sort_and_merge();
    // Highest client first, the order a written delete set has.
    void sort_clients_descending();
    void clear() {
        clients.clear();
        index.clear();
    }
    bool empty() const { return clients.empty(); }
};

} // namespace ydoc::detail

namespace ydoc {
struct DecodedUpdate::Impl {
    std::vector<detail::ClientRefs> clients; // ascending client id
    std::vector<std::string> names;          // root names the structs refer to
    detail::DeleteSet ds;
};
} // namespace ydoc

namespace ydoc::detail {

[[noreturn]] void broken(const char* what);
std::uint32_t random_u32();

inline bool same(bool ha, const Id& a, bool hb, const Id& b) {
    return ha == hb && (!ha || a == b);
}

// Byte offset after `n` elements of Any or JSON content.
std::size_t element_offset(const Item& it, std::uint64_t n);
// Drops the first `offset` units of the content.
void drop_front(Item& it, std::uint64_t offset);

} // namespace ydoc::detail

namespace ydoc {

// The document: its store and its open write transaction. The lookups done
// for every struct are defined here, so that they stay inline; the rest is
// defined in the file named above each group.
struct Doc::Impl {
    using Id = detail::Id;
    using Item = detail::Item;
    using Type = detail::Type;
    using Ref = detail::Ref;
    using ClientRefs = detail::ClientRefs;
    using DeleteSet = detail::DeleteSet;

    mutable std::shared_mutex mu;
    // Read without the lock, so that it can be asked inside a transaction.
    std::atomic<std::uint64_t> client_id = 0;
    std::unordered_map<std::uint64_t, std::vector<Item*>> clients;
    std::unordered_map<std::string, std::unique_ptr<Type>, detail::StringHash, std::equal_to<>>
        roots;
    // Structs and deletions waiting for structs that have not arrived.
    std::map<std::uint64_t, std::vector<Ref>> pending;
    std::unordered_map<std::uint64_t, std::uint64_t> pending_missing;
    DeleteSet pending_ds;
    // Something new waits since the transaction began: nothing changed in
    // the document, but its encoding did, and it has to be saved.
    bool waiting_changed = false;
    Observer observer;
    KeyObserver key_observer;

    // The open write transaction.
    std::string origin;
    bool local = true;
    std::unordered_map<std::uint64_t, std::uint64_t> before; // clients it touched
    DeleteSet ds;
    std::vector<Id> merge_structs;
    // Root-map keys touched by the open transaction (only with a key observer).
    struct Touched {
        Type* root;
        std::optional<ItemId> old_item;
        std::optional<Any> old_value;
        std::vector<KeyChange::Written> written;
    };
    std::map<std::pair<Type*, std::string>, Touched> touched;
    // Buffers kept between transactions.
    std::string scratch;
    std::vector<std::uint8_t> update_buf;

    ~Impl() {
        for (auto& [c, v] : clients)
            for (Item* it : v)
                delete it;
    }

    // ---- store (store.cpp) -------------------------------------------------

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
        detail::broken("struct not found");
    }

    std::vector<Item*>& structs_of(std::uint64_t client) {
        auto f = clients.find(client);
        if (f == clients.end())
            detail::broken("unknown client");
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
            detail::broken("struct out of order");
        before.try_emplace(it->id.client, st);
        v.push_back(it);
    }

    Type* root(std::string_view name);
    Item* split_item(Item* left, std::uint64_t diff);
    Item* get_item_clean_start(const Id& id);
    Item* get_item_clean_end(const Id& id);
    static void to_gc(Item* it);
    std::uint64_t fresh_client_id();

    // ---- integration of one item (integrate.cpp) ---------------------------

    std::optional<std::uint64_t> get_missing(Ref& ref);
    Item* map_leftmost(Type* t, std::string_view key);
    void integrate(Item* it, std::uint64_t offset);
    void delete_item(Item* first);
    void set(std::string_view map, std::string_view key, Any value);
    // Notes a root-map key before the transaction changes it.
    Touched* note_key(Type* parent, std::string_view key);
    void note_written(Item* it);
    void report_keys();

    // ---- applying an update, pending structs and deletes (apply.cpp) -------

    struct Rest {
        std::map<std::uint64_t, std::vector<Ref>> refs;
        std::unordered_map<std::uint64_t, std::uint64_t> missing;
    };
    Rest integrate_structs(std::vector<ClientRefs>& cl);
    static void slice_ref(Ref& r, std::uint64_t off);
    void merge_pending(std::map<std::uint64_t, std::vector<Ref>>& fresh);
    DeleteSet apply_delete_set(const DeleteSet& in);
    static void add_all(DeleteSet& to, const DeleteSet& from);
    void read_update(std::vector<ClientRefs>& cl, const DeleteSet& ds_in);

    // ---- end of transaction (transaction.cpp) ------------------------------

    void gc_item(Item* first);
    bool merge_with(Item* l, Item* r);
    std::size_t try_merge_with_lefts(std::vector<Item*>& v, std::size_t pos);
    void commit();

    // ---- encoding (encode.cpp) ---------------------------------------------

    void write_item(codec::ByteWriter& w, const Item& it, std::uint64_t offset, const Ref* ref,
                    bool merged = false);
    void write_merged_structs(codec::ByteWriter& w,
                              const std::unordered_map<std::uint64_t, std::uint64_t>& sv);
    void write_structs_since(codec::ByteWriter& w,
                             const std::unordered_map<std::uint64_t, std::uint64_t>& sv,
                             bool with_pending);
    static void write_delete_set(codec::ByteWriter& w, DeleteSet& ds);
    bool has_pending() const;
    DeleteSet store_delete_set() const;
    std::size_t content_bytes() const;
    std::vector<std::uint8_t> encode_state(std::span<const std::uint8_t> sv_bytes);
    std::vector<std::uint8_t> encode_state_vector() const;

    // ---- reading (doc.cpp) -------------------------------------------------

    static std::optional<Any> value_of(const Item& it);
    const Item* live(std::string_view map, std::string_view key) const;
};

} // namespace ydoc
