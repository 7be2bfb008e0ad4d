// The public Doc: its locks and transactions, and reading plain values from
// the root maps.

#include "ydoc/doc.hpp"

#include "ydoc/internal.hpp"

#include <algorithm>
#include <mutex>

namespace ydoc {

using namespace detail;
using codec::Reader;

// Holds a shared lock so the header can keep the guard behind an opaque pointer with a plain
// function deleter; destroying the guard releases the lock.
struct Doc::SharedGuard {
    std::shared_lock<std::shared_mutex> lock;
};
// Holds the exclusive lock for a write transaction; destroying the guard releases it, so commit
// must run before the guard is destroyed.
struct Doc::WriteGuard {
    std::unique_lock<std::shared_mutex> lock;
};

// ---- reading -----------------------------------------------------------------

std::optional<Any> Doc::Impl::value_of(const Item& it) {
    // Reads the item's raw content bytes, whose layout depends on its kind.
    Reader r(std::span(reinterpret_cast<const std::uint8_t*>(it.data().data()), it.data().size()));
    switch (it.kind) {
    // A kAny item of length n holds n encoded values, and the key's value is the last. For length
    // 3 the first two are skipped and the third is read. For length 0 or 1 nothing is skipped.
    case kAny: {
        for (std::uint64_t i = 0; i + 1 < it.length; ++i)
            r.skip_any();
        return codec::read_any(r);
    }
    // Each JSON element is a length-prefixed string; the last one is parsed. If it does not parse,
    // the result is nullopt, so entries leaves the key out.
    case kJson: {
        for (std::uint64_t i = 0; i + 1 < it.length; ++i)
            r.var_bytes();
        auto v = codec::json_to_any_value(r.var_bytes());
        return v ? std::optional<Any>(std::move(*v)) : std::nullopt;
    }
    // Embed content is one JSON value, read the same way as the last JSON element.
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
        // Walks back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last code
        // point. For "aé" (61 C3 A9): A9 is skipped, C3 stops the walk at i=2, and last is "é".
        std::size_t i = s.size();
        while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xc0) == 0x80)
            --i;
        // Empty content, or content with no lead byte, gives an empty string.
        if (i == 0)
            return Any{std::string()};
        std::string last(s.substr(i - 1));
        // A lead byte of 0xF0 or above starts a four-byte sequence, which is two UTF-16 units; the
        // last unit alone is half a pair.
        if (static_cast<unsigned char>(last[0]) >= 0xf0)
            return Any{std::string("\xEF\xBF\xBD")};
        return Any{std::move(last)};
    }
    // Format and deleted content still yield a value (Undefined), unlike nullopt, which drops the
    // key.
    case kFormat:
    case kDeleted:
        return Any{Undefined{}};
    default:
        return std::nullopt; // shared types and sub-documents
    }
}

// Looks the root map up without creating it. A key whose found item is deleted counts as absent,
// the same as a missing key or map.
const Item* Doc::Impl::live(std::string_view map, std::string_view key) const {
    auto rf = roots.find(map);
    if (rf == roots.end())
        return nullptr;
    Item* it = rf->second->map.find(key);
    if (!it || it->deleted)
        return nullptr;
    return it;
}

// ---- public interface --------------------------------------------------------

Doc::Doc() : Doc(random_u32()) {}
Doc::Doc(std::uint32_t client_id) : impl_(std::make_unique<Impl>()) {
    impl_->client_id = client_id;
}
Doc::~Doc() = default;

// The id is stored atomically and is narrowed back to the 32 bits it was built from.
std::uint32_t Doc::client_id() const {
    return static_cast<std::uint32_t>(impl_->client_id.load());
}

// Takes the exclusive lock, so the observer cannot be replaced while a commit holding the write
// lock is calling it.
void Doc::set_observer(Observer observer) {
    std::unique_lock lock(impl_->mu);
    impl_->observer = std::move(observer);
}

void Doc::set_key_observer(KeyObserver observer) {
    std::unique_lock lock(impl_->mu);
    impl_->key_observer = std::move(observer);
}

// The deleter lambda captures nothing, so it converts to the function-pointer deleter type the
// header declares.
std::unique_ptr<Doc::SharedGuard, void (*)(Doc::SharedGuard*)> Doc::lock_shared() const {
    return {new SharedGuard{std::shared_lock(impl_->mu)}, [](SharedGuard* g) { delete g; }};
}

// The lock is taken before origin and local are set, so only the lock holder writes them. In
// write(), the Commit object is declared after the guard and so is destroyed first, which makes
// commit run while the lock is still held.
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

// Decoding happens before any lock is taken. Bytes that fail to decode return the error without
// opening a transaction, so nothing is committed or observed.
std::expected<void, Error> Doc::apply_update(std::span<const std::uint8_t> bytes,
                                             std::string_view origin) {
    auto u = decode_update(bytes);
    if (!u)
        return std::unexpected(u.error());
    return write(origin, [&](WriteTxn& t) { return t.apply(std::move(*u)); });
}

// An empty state vector asks for the whole state.
std::vector<std::uint8_t> Doc::encode_state_as_update() const {
    return read([](const ReadTxn& t) { return t.encode_state_as_update(); });
}

std::optional<Any> ReadTxn::get(std::string_view map, std::string_view key) const {
    const Item* it = doc_.impl_->live(map, key);
    if (!it)
        return std::nullopt;
    return Doc::Impl::value_of(*it);
}

// Deleted items are skipped, and values with no plain form (value_of gives nullopt) are left out.
// The result is sorted by key, so the output order does not depend on the order in which the map
// is walked.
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

std::optional<ItemId> ReadTxn::item_of(std::string_view map, std::string_view key) const {
    const Item* it = doc_.impl_->live(map, key);
    if (!it)
        return std::nullopt;
    return ItemId{it->id.client, it->id.clock};
}

// Unlike item_of, a deleted item is returned too.
std::optional<ItemId> ReadTxn::last_item_of(std::string_view map, std::string_view key) const {
    auto rf = doc_.impl_->roots.find(map);
    if (rf == doc_.impl_->roots.end())
        return std::nullopt;
    const Item* it = rf->second->map.find(key);
    if (!it)
        return std::nullopt;
    return ItemId{it->id.client, it->id.clock};
}

// The client's state is one past its highest stored clock, so every lower clock of that client is
// stored.
bool ReadTxn::holds(ItemId id) const {
    return id.clock < doc_.impl_->state(id.client);
}

// Both ids must be stored; otherwise the origin walk below could not look them up.
bool ReadTxn::saw(ItemId later, ItemId earlier) const {
    if (!holds(later) || !holds(earlier))
        return false;
    auto& impl = *doc_.impl_;
    Id cur{later.client, later.clock};
    // Every origin names a struct integrated before its item: the chain ends.
    for (;;) {
        // get_item returns the struct containing cur, which may start before it. With a struct at
        // (5,10) of length 4 and cur (5,12), an earlier of (5,10), (5,11) or (5,12) counts as
        // seen.
        const Item* it = impl.get_item(cur);
        if (earlier.client == it->id.client && earlier.clock >= it->id.clock &&
            earlier.clock <= cur.clock)
            return true;
        // Within one struct each unit was written onto the one before it.
        if (it->is_gc() || !it->has_origin || !holds({it->origin.client, it->origin.clock}))
            return false;
        // Continues from the struct's origin, which the stored check above guarantees can be
        // looked up.
        cur = it->origin;
    }
}

// Returns nothing for unknown ids and GC ranges.
std::optional<ItemId> ReadTxn::origin_of(ItemId id) const {
    if (!holds(id))
        return std::nullopt;
    const Item* it = doc_.impl_->get_item(Id{id.client, id.clock});
    if (it->is_gc())
        return std::nullopt;
    // Inside a struct, each unit's origin is the unit before it. For a struct at clock 10, id
    // clock 12 gives (client, 11).
    if (id.clock > it->id.clock)
        return ItemId{id.client, id.clock - 1};
    if (!it->has_origin)
        return std::nullopt;
    return ItemId{it->origin.client, it->origin.clock};
}

// Without an impl the result is empty.
std::vector<std::pair<std::uint64_t, std::uint64_t>> update_state_vector(const DecodedUpdate& u) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    if (!u.impl)
        return out;
    // Skips add nothing to a client's end. A client with only skips (end 0) is left out.
    for (const auto& c : u.impl->clients) {
        std::uint64_t end = 0;
        for (const auto& r : c.refs)
            if (r.item) // a skip carries nothing
                end = std::max(end, r.start() + r.size());
        if (end)
            out.emplace_back(c.client, end);
    }
    return out;
}

void WriteTxn::ensure_map(std::string_view map) {
    doc_.impl_->root(map);
}

void WriteTxn::set(std::string_view map, std::string_view key, Any value) {
    doc_.impl_->set(map, key, std::move(value));
}

// root() creates the map when it is missing. A key that was never written is a no-op.
void WriteTxn::remove(std::string_view map, std::string_view key) {
    auto& impl = *doc_.impl_;
    Type* t = impl.root(map);
    if (Item* it = t->map.find(key))
        impl.delete_item(it);
}

// An update with no impl is rejected before anything changes.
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
        // Creates the client's list when it is absent and reserves room for every incoming struct.
        // Reserving at least double the current size keeps growth geometric across repeated
        // updates.
        auto& v = impl.clients[cr.client];
        if (v.capacity() < v.size() + cr.refs.size())
            v.reserve(std::max(v.size() + cr.refs.size(), 2 * v.size()));
    }
    // Integrates the structs and the delete set together; pending handling happens inside
    // read_update.
    impl.read_update(u.clients, u.ds);
    return {};
}

} // namespace ydoc
