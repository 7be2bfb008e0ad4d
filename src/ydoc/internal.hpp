#pragma once

// The document: Doc::Impl holds its struct store (ydoc/item.hpp) and its
// open write transaction; its parts are defined in store, integrate, apply,
// transaction and encode.cpp.

#include "ydoc/item.hpp"
#include "ydoc/update_refs.hpp"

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
