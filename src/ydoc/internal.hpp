#pragma once

// The document's struct store, shared by the decoder, integration and the
// encoder. Mirrors the reference implementation's model: every client has a
// contiguous array of structs (items or GC ranges) ordered by clock, and every
// shared type has a doubly linked list of items plus a map from key to the
// rightmost item of that key.

#include "ydoc/doc.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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
struct Type;
struct Item;
using KeyMap = std::unordered_map<std::string, Item*, StringHash, std::equal_to<>>;

struct Type {
    Item* item = nullptr; // the item holding this type; null for a root
    Item* start = nullptr;
    KeyMap map;
    const std::string* root_name = nullptr;
    std::uint8_t ref = 1; // type kind (array, map, text, ...)
    std::string name;     // element and hook types carry a name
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
    const std::string* parent_sub = nullptr;

private:
    // Content in its encoded form (Any/JSON: the elements one after the
    // other, the count being `length`; String: the UTF-8 text; the rest: the
    // bytes written after the info byte), or the shared type of kType.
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

    Item() : bytes_(nullptr) {}
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() { clear_content(); }

    Id last_id() const { return {id.client, id.clock + length - 1}; }
    bool is_gc() const { return kind == kGC; }

    std::string_view data() const { return kind == kType ? std::string_view() : std::string_view(bytes_, size_); }
    Type* type() const { return kind == kType ? type_ : nullptr; }
    // Frees the content; the kind stays.
    void clear_content() {
        if (kind == kType)
            delete type_;
        else
            std::free(bytes_);
        bytes_ = nullptr;
        size_ = 0;
    }
    void set_type(Type* t) {
        clear_content();
        kind = kType;
        type_ = t;
    }
    // Replaces the bytes (kind must not be kType).
    void set_data(std::string_view s) {
        char* p = nullptr;
        if (!s.empty()) {
            p = static_cast<char*>(std::malloc(s.size()));
            if (!p)
                std::abort();
            std::memcpy(p, s.data(), s.size());
        }
        std::free(bytes_);
        bytes_ = p;
        size_ = static_cast<std::uint32_t>(s.size());
    }
    void append_data(std::string_view s) {
        if (s.empty())
            return;
        char* p = static_cast<char*>(std::realloc(bytes_, size_ + s.size()));
        if (!p)
            std::abort();
        std::memcpy(p + size_, s.data(), s.size());
        bytes_ = p;
        size_ += static_cast<std::uint32_t>(s.size());
    }
};

// A struct read from an update, not yet integrated.
struct Ref {
    std::unique_ptr<Item> item;   // null for a skip
    std::uint64_t clock = 0;      // skip only
    std::uint64_t len = 0;        // skip only
    std::uint8_t parent_kind = 0; // 0 none, 1 root name, 2 item id
    std::string parent_name;
    Id parent_id;
    bool has_parent_sub = false;
    std::string parent_sub;

    std::uint64_t start() const { return item ? item->id.clock : clock; }
    std::uint64_t size() const { return item ? item->length : len; }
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

struct DeleteSet {
    std::unordered_map<std::uint64_t, std::vector<Range>> clients;
    void add(std::uint64_t client, std::uint64_t clock, std::uint64_t len) {
        clients[client].push_back({clock, len});
    }
    void sort_and_merge();
    bool empty() const { return clients.empty(); }
};

} // namespace ydoc::detail

namespace ydoc {
struct DecodedUpdate::Impl {
    std::vector<detail::ClientRefs> clients; // ascending client id
    detail::DeleteSet ds;
};
} // namespace ydoc
