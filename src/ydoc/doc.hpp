#pragma once

#include "ydoc/any.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ydoc {

struct Error {
    std::string message;
};

// An update decoded from the v1 encoding, ready to be integrated. Decoding is
// separate from applying so that bytes that do not decode touch nothing.
class DecodedUpdate {
  public:
    DecodedUpdate();
    DecodedUpdate(DecodedUpdate&&) noexcept;
    DecodedUpdate& operator=(DecodedUpdate&&) noexcept;
    ~DecodedUpdate();

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Reads one update from the start of `bytes`; what may follow it is ignored,
// as Yjs does with the updates it receives.
std::expected<DecodedUpdate, Error> decode_update(std::span<const std::uint8_t> bytes);
// A document file (congregation.ydoc, a backup): the whole of `bytes` is one
// complete update. Anything after it (the zeros a crash can leave, a second
// file's bytes) makes it damaged, never an empty or partial document.
std::expected<DecodedUpdate, Error> decode_document(std::span<const std::uint8_t> bytes);

class Doc;

// A struct's id: the client that wrote it and its clock.
struct ItemId {
    std::uint64_t client = 0;
    std::uint64_t clock = 0;
    bool operator==(const ItemId&) const = default;
};

// A key of a root map that a committed transaction touched: its live item
// changed, or an item of the key was integrated (one that lost at once to a
// concurrent write included). Values are taken before deleted content is
// collected.
struct KeyChange {
    struct Written {
        ItemId id;
        std::optional<ItemId> origin; // the key's rightmost item it was written onto
        std::optional<Any> value;     // none for deleted content
    };
    std::string map;
    std::string key;
    std::optional<ItemId> old_item; // the live item before the transaction
    std::optional<Any> old_value;
    std::optional<ItemId> item; // the live item after it; none: the key is gone
    std::optional<Any> value;
    std::vector<Written> written; // in integration order
};

// The highest clock + 1 of each client that an update carries structs of.
std::vector<std::pair<std::uint64_t, std::uint64_t>> update_state_vector(const DecodedUpdate& u);

// Read access, valid inside Doc::read or Doc::write.
class ReadTxn {
  public:
    // The plain value under `key` of the root map `map`; nullopt when the key
    // is absent or holds a shared type (which has no plain form).
    std::optional<Any> get(std::string_view map, std::string_view key) const;
    // Every (key, plain value) of the root map, ascending byte order of key;
    // shared-type values are left out. A map that does not exist is empty.
    std::vector<std::pair<std::string, Any>> entries(std::string_view map) const;
    // The whole document as one update against `state_vector` (empty: all).
    std::vector<std::uint8_t>
    encode_state_as_update(std::span<const std::uint8_t> state_vector = {}) const;
    std::vector<std::uint8_t> encode_state_vector() const;
    // The live item holding `key` of the root map `map`.
    std::optional<ItemId> item_of(std::string_view map, std::string_view key) const;
    // The key's rightmost item, live or deleted (the last write of the key
    // that a deletion removed); none when never written.
    std::optional<ItemId> last_item_of(std::string_view map, std::string_view key) const;
    // Whether the store holds the struct `id` (it may have been deleted).
    bool holds(ItemId id) const;
    // Whether `later` saw `earlier`: `earlier` is `later` or lies on its
    // origin chain (for a map entry, the writes of its key that it was
    // written onto, one after the other). False when either is unknown.
    bool saw(ItemId later, ItemId earlier) const;
    // The item that `id` was written onto (for a map entry, the key's
    // previous write); none when unknown or written onto nothing.
    std::optional<ItemId> origin_of(ItemId id) const;

  protected:
    friend class Doc;
    explicit ReadTxn(Doc& doc) : doc_(doc) {}
    Doc& doc_;
};

// Write access, valid inside Doc::write. Everything done in one WriteTxn is
// committed as one update.
class WriteTxn : public ReadTxn {
  public:
    // Creates the root map when missing; creating it alone changes nothing.
    void ensure_map(std::string_view map);
    void set(std::string_view map, std::string_view key, Any value);
    void remove(std::string_view map, std::string_view key);
    // Integrates a decoded update; structs whose dependencies are missing are
    // kept pending and retried on later updates.
    std::expected<void, Error> apply(DecodedUpdate update);

  private:
    friend class Doc;
    using ReadTxn::ReadTxn;
};

// A Yjs-compatible replicated document (update encoding v1) with root maps of
// plain values. One reader-writer lock: reads share it, writes are exclusive.
class Doc {
  public:
    // Called inside each commit that changed the document, or only what
    // waits in it (the update then carries nothing: the call says that the
    // encoding changed), under the write lock, with that transaction's update
    // and origin ("" for none). Must not touch the document.
    using Observer =
        std::function<void(std::span<const std::uint8_t> update, std::string_view origin)>;
    // Called inside each commit that touched keys of root maps, under the
    // write lock, after the update observer. Must not touch the document.
    using KeyObserver =
        std::function<void(std::vector<KeyChange>& changes, std::string_view origin)>;

    Doc();                                 // random client id
    explicit Doc(std::uint32_t client_id); // fixed, for tests
    ~Doc();
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    std::uint32_t client_id() const;
    void set_observer(Observer observer);
    // Keys are followed only while a key observer is set.
    void set_key_observer(KeyObserver observer);

    template <typename F> decltype(auto) read(F&& f) const {
        auto guard = lock_shared();
        ReadTxn txn(const_cast<Doc&>(*this));
        return std::forward<F>(f)(static_cast<const ReadTxn&>(txn));
    }

    template <typename F> decltype(auto) write(std::string_view origin, F&& f) {
        auto guard = begin_write(origin);
        WriteTxn txn(*this);
        struct Commit {
            Doc& d;
            ~Commit() { d.commit(); }
        } commit{*this};
        return std::forward<F>(f)(txn);
    }

    // Shorthands, each one transaction.
    std::expected<void, Error> apply_update(std::span<const std::uint8_t> bytes,
                                            std::string_view origin);
    std::vector<std::uint8_t> encode_state_as_update() const;

    struct Impl;

  private:
    friend class ReadTxn;
    friend class WriteTxn;
    struct SharedGuard;
    struct WriteGuard;
    std::unique_ptr<SharedGuard, void (*)(SharedGuard*)> lock_shared() const;
    std::unique_ptr<WriteGuard, void (*)(WriteGuard*)> begin_write(std::string_view origin);
    void commit(); // ends the write transaction opened by begin_write
    std::unique_ptr<Impl> impl_;
};

} // namespace ydoc
