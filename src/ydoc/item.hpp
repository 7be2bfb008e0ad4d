#pragma once

// The structs of the document's store: ids, items, the types they belong to
// and the key index of a map. Every client has a contiguous array of structs
// (items or GC ranges) ordered by clock; every shared type has a doubly
// linked list of items plus a map from key to the rightmost item of that key.

#include "ydoc/codec.hpp"
#include "ydoc/doc.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
