/*
 * Decodes update bytes into a DecodedUpdate: for each client, a list of Refs whose Items or gc and
 * skip runs take consecutive clocks, followed by a delete set of clock ranges. decode drives one
 * Reader through both sections, while read_content and read_doc_content re-encode each item's
 * payload into the item. Any Reader failure ends the decode with its first error message. Map
 * entries longer than one unit must be fully deleted by the update's own delete set, and the
 * client lists end sorted by ascending id.
 */
#include "ydoc/codec.hpp"
#include "ydoc/internal.hpp"

#include <algorithm>
#include <unordered_map>

namespace ydoc {

DecodedUpdate::DecodedUpdate() : impl(std::make_unique<Impl>()) {}
DecodedUpdate::DecodedUpdate(DecodedUpdate&&) noexcept = default;
DecodedUpdate& DecodedUpdate::operator=(DecodedUpdate&&) noexcept = default;
DecodedUpdate::~DecodedUpdate() = default;

namespace detail {

// Sorts each client's ranges by clock and merges overlapping or touching ones in place, with j as
// the write slot. [0,3) and [3,5) become [0,5), and [0,10) absorbs [2,3) because max keeps the
// farther end. The min covers an empty list, where j starts at 1.
void DeleteSet::sort_and_merge() {
    for (auto& [client, v] : clients) {
        std::sort(v.begin(), v.end(),
                  [](const Range& a, const Range& b) { return a.clock < b.clock; });
        std::size_t j = 1;
        for (std::size_t i = 1; i < v.size(); ++i) {
            Range& l = v[j - 1];
            const Range& r = v[i];
            if (l.clock + l.len >= r.clock) {
                l.len = std::max(l.len, r.clock + r.len - l.clock);
            } else {
                v[j++] = r;
            }
        }
        v.resize(std::min(j, v.size()));
    }
}

// Sorting changes positions, so index is rebuilt to map each client to its new slot; an already
// sorted list skips both steps.
void DeleteSet::sort_clients_descending() {
    auto higher = [](const auto& a, const auto& b) { return a.first > b.first; };
    if (std::is_sorted(clients.begin(), clients.end(), higher))
        return;
    std::sort(clients.begin(), clients.end(), higher);
    for (std::size_t i = 0; i < clients.size(); ++i)
        index[clients[i].first] = i;
}

namespace {

using codec::Reader;
using codec::Writer;

Id read_id(Reader& r) {
    Id id;
    id.client = r.var_uint();
    id.clock = r.var_uint();
    return id;
}

// False for undefined, null, false, 0, 0.0, NaN (x == x fails) and the empty string; bytes, lists
// and maps are true.
bool truthy(const Any& a) {
    return std::visit(
        [](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Undefined> || std::is_same_v<T, std::nullptr_t>)
                return false;
            else if constexpr (std::is_same_v<T, bool>)
                return x;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return x != 0;
            else if constexpr (std::is_same_v<T, double>)
                return x == x && x != 0.0;
            else if constexpr (std::is_same_v<T, std::string>)
                return !x.empty();
            else
                return true;
        },
        a.value);
}

// A sub-document's options are kept the way the reference implementation
// writes them back: only gc (when off), autoLoad (when on) and meta.
bool read_doc_content(Reader& r, Item& it) {
    // The options are walked with skip_any to check them and find their extent, then decoded from
    // that slice by a second Reader, since read_any expects checked input. If the guid read fails,
    // r is at its end and skip_any fails too.
    std::string guid(r.var_string());
    const std::uint8_t* start = r.pos();
    r.skip_any();
    if (r.failed())
        return false;
    Reader again(std::span(start, static_cast<std::size_t>(r.pos() - start)));
    Any opts = codec::read_any(again);
    if (std::holds_alternative<Undefined>(opts.value) ||
        std::holds_alternative<std::nullptr_t>(opts.value)) {
        r.fail("invalid sub-document options");
        return false;
    }
    AnyMap out;
    if (auto* m = std::get_if<AnyMap>(&opts.value)) {
        const Any* gc = nullptr;
        const Any* auto_load = nullptr;
        const Any* meta = nullptr;
        for (const auto& [k, v] : *m) {
            if (k == "gc")
                gc = &v;
            else if (k == "autoLoad")
                auto_load = &v;
            else if (k == "meta")
                meta = &v;
        }
        // gc is kept only as false, when it is present, not undefined and falsy (gc: 0 gives gc:
        // false). autoLoad is kept only as true, when truthy, and meta is kept unless it is
        // undefined or null. Other keys, and every key of non-map options, are dropped.
        if (gc && !std::holds_alternative<Undefined>(gc->value) && !truthy(*gc))
            out.emplace_back("gc", Any{false});
        if (auto_load && truthy(*auto_load))
            out.emplace_back("autoLoad", Any{true});
        if (meta && !std::holds_alternative<Undefined>(meta->value) &&
            !std::holds_alternative<std::nullptr_t>(meta->value))
            out.emplace_back("meta", *meta);
    }
    std::string buf;
    Writer w(buf);
    w.var_string(guid);
    codec::write_any(w, Any{std::move(out)});
    it.set_data(buf);
    it.length = 1;
    return true;
}

// Writes the content for it.kind into buf, stores it with set_data, and sets it.length in the
// units the clock advances by. Returns false only when r has failed.
bool read_content(Reader& r, Item& it) {
    std::string buf;
    Writer w(buf);
    switch (it.kind) {
    case kDeleted:
        it.length = r.var_uint();
        break;
    case kJson:
    case kAny: {
        // Each value needs at least one byte, which bounds the count before the loop. Any values
        // are copied verbatim after skip_any checks them, and JSON values keep their text, where
        // undefined is allowed.
        std::uint64_t n = r.var_uint();
        if (n > r.remaining()) {
            r.fail("unexpected end of update");
            return false;
        }
        for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
            if (it.kind == kAny) {
                w.raw(r.skip_any());
            } else {
                auto s = r.var_string();
                if (!r.failed() && !codec::valid_json(s, true)) {
                    r.fail("invalid JSON in update");
                    return false;
                }
                w.var_string(s);
            }
        }
        it.length = n;
        break;
    }
    case kBinary: {
        auto b = r.var_bytes();
        w.var_string(b);
        it.length = 1;
        break;
    }
    // Stored as raw UTF-8 with no length prefix; a 4-byte character adds 2 to the length.
    case kString: {
        auto s = r.var_string();
        buf.assign(s);
        it.length = codec::utf16_length(s);
        break;
    }
    // Format content is a key followed by a JSON value, while embed content is the value alone;
    // undefined is not accepted here.
    case kEmbed:
    case kFormat: {
        if (it.kind == kFormat)
            w.var_string(r.var_string());
        auto s = r.var_string();
        if (!r.failed() && !codec::valid_json(s, false)) {
            r.fail("invalid JSON in update");
            return false;
        }
        w.var_string(s);
        it.length = 1;
        break;
    }
    case kType: {
        std::uint64_t ref = r.var_uint();
        if (ref > 6) {
            r.fail("unknown type in update");
            return false;
        }
        auto* t = new Type();
        t->ref = static_cast<std::uint8_t>(ref);
        if (ref == 3 || ref == 5) // element and hook types carry a name
            t->name = r.var_string();
        it.set_type(t);
        it.length = 1;
        return !r.failed();
    }
    case kDoc:
        return read_doc_content(r, it);
    default:
        r.fail("unknown content in update");
        return false;
    }
    it.set_data(buf);
    return !r.failed();
}

} // namespace
} // namespace detail

namespace {

std::expected<DecodedUpdate, Error> decode(std::span<const std::uint8_t> bytes, bool whole) {
    using namespace detail;
    codec::Reader r(bytes);
    DecodedUpdate out;
    auto& impl = *out.impl;
    // seen gives each client's slot in impl.clients, so a repeated client replaces its earlier
    // list in place.
    std::unordered_map<std::uint64_t, std::size_t> seen;
    // names interns root type names: each distinct name is appended once to impl.names, and refs
    // keep its index.
    std::unordered_map<std::string, std::uint32_t> names;
    // Map entries of more than one unit, not deleted content.
    std::vector<Range> long_entries;
    std::vector<std::uint64_t> long_clients;
    // r.fail keeps the first message, so if the reader had already failed, that earlier error is
    // the one returned.
    auto refuse = [&](const char* what) {
        r.fail(what);
        return std::unexpected(Error{r.error()});
    };

    std::uint64_t nclients = r.var_uint();
    // Each client needs at least one byte, which bounds the count; struct and delete-set counts
    // get the same check.
    if (nclients > r.remaining())
        return refuse("unexpected end of update");
    for (std::uint64_t ci = 0; ci < nclients && !r.failed(); ++ci) {
        std::uint64_t nstructs = r.var_uint();
        if (nstructs > r.remaining())
            return refuse("unexpected end of update");
        ClientRefs cr;
        cr.client = r.var_uint();
        // clock starts at the list's first clock and grows by each struct's length, so the structs
        // are contiguous.
        std::uint64_t clock = r.var_uint();
        cr.refs.reserve(nstructs);
        for (std::uint64_t si = 0; si < nstructs && !r.failed(); ++si) {
            std::uint8_t info = r.u8();
            Ref ref;
            std::uint64_t len = 0;
            // The low five bits give the kind. For items, 0x80 and 0x40 flag an origin and a right
            // origin, and 0x20 flags a parent sub key.
            switch (info & 0x1f) {
            case kGC: {
                len = r.var_uint();
                ref.item = std::make_unique<Item>();
                ref.item->id = {cr.client, clock};
                ref.item->length = len;
                ref.item->kind = kGC;
                ref.item->deleted = true;
                break;
            }
            case kSkip:
                len = r.var_uint();
                // a and b hold a skip's start clock and length, and for items with parent_kind 2
                // they hold the parent's id.
                ref.a = clock;
                ref.b = len;
                break;
            default: {
                auto it = std::make_unique<Item>();
                it->id = {cr.client, clock};
                it->kind = info & 0x1f;
                if (info & 0x80) {
                    it->origin = read_id(r);
                    it->has_origin = true;
                }
                if (info & 0x40) {
                    it->right_origin = read_id(r);
                    it->has_right_origin = true;
                }
                std::string_view sub;
                bool has_sub = false;
                // Parent data appears only when the item has neither origin: 1 means a named root
                // type, and any other value means a parent item id.
                if ((info & 0xc0) == 0) {
                    if (r.var_uint() == 1) {
                        ref.parent_kind = 1;
                        std::string_view name = r.var_string();
                        auto [f, added] =
                            names.try_emplace(std::string(name), std::uint32_t(impl.names.size()));
                        if (added)
                            impl.names.emplace_back(name);
                        ref.name = f->second;
                    } else {
                        ref.parent_kind = 2;
                        Id pid = read_id(r);
                        ref.a = pid.client;
                        ref.b = pid.clock;
                    }
                    if (info & 0x20) {
                        has_sub = true;
                        sub = r.var_string();
                    }
                }
                if (r.failed() || !read_content(r, *it))
                    break;
                if (has_sub)
                    it->set_sub(sub);
                // References to the same client can only point backwards.
                auto backwards = [&](const Id& id) {
                    return id.client != cr.client || id.clock < clock;
                };
                if ((it->has_origin && !backwards(it->origin)) ||
                    (it->has_right_origin && !backwards(it->right_origin)) ||
                    (ref.parent_kind == 2 && !backwards(ref.parent_id())))
                    return refuse("invalid reference in update");
                len = it->length;
                // A map entry holds one value; only deleted content may span
                // more units (merged overwrites). Checked against the delete
                // set once it is read.
                if (has_sub && len > 1 && it->kind != kDeleted) {
                    long_entries.push_back({clock, len});
                    long_clients.push_back(cr.client);
                }
                ref.item = std::move(it);
            }
            }
            if (r.failed())
                break;
            // A zero length would give two structs one clock. The next check keeps clock + len
            // within max_safe, so clock max_safe - 2 with len 5 is refused.
            if (len == 0)
                return refuse("empty struct in update");
            if (len > codec::max_safe - clock)
                return refuse("integer out of range");
            clock += len;
            cr.refs.push_back(std::move(ref));
        }
        // A client listed twice: the later list wins, as in the reference.
        if (auto f = seen.find(cr.client); f != seen.end()) {
            impl.clients[f->second] = std::move(cr);
        } else {
            seen.emplace(cr.client, impl.clients.size());
            impl.clients.push_back(std::move(cr));
        }
    }
    std::uint64_t nds = r.var_uint();
    if (nds > r.remaining())
        return refuse("unexpected end of update");
    for (std::uint64_t i = 0; i < nds && !r.failed(); ++i) {
        std::uint64_t client = r.var_uint();
        std::uint64_t n = r.var_uint();
        if (n > r.remaining())
            return refuse("unexpected end of update");
        for (std::uint64_t j = 0; j < n && !r.failed(); ++j) {
            std::uint64_t clock = r.var_uint();
            std::uint64_t len = r.var_uint();
            if (len > codec::max_safe - clock)
                return refuse("integer out of range");
            // Zero-length ranges are dropped, and the rest are added unsorted and unmerged.
            if (len > 0 && !r.failed())
                impl.ds.add(client, clock, len);
        }
    }
    if (r.failed())
        return std::unexpected(Error{r.error()});
    // Only a whole document must end here; an update may be followed by other data.
    if (whole && r.remaining() != 0)
        return refuse("bytes after the end of the update");
    if (!long_entries.empty()) {
        // Such an entry is only sound when the update deletes all of it: a
        // live part would outlive the type that holds it.
        DeleteSet ds = impl.ds;
        // Merged on a copy, so impl.ds keeps its ranges as read. Merging matters: an entry [4,7)
        // checked against ranges [0,5) and [5,8) is covered only by the merged [0,8).
        ds.sort_and_merge();
        for (std::size_t i = 0; i < long_entries.size(); ++i) {
            const Range& e = long_entries[i];
            const std::vector<Range>* f = ds.find(long_clients[i]);
            bool covered = false;
            if (f)
                for (const Range& rg : *f)
                    if (rg.clock <= e.clock && e.clock + e.len <= rg.clock + rg.len)
                        covered = true;
            if (!covered)
                return refuse("invalid map entry in update");
        }
    }
    // Sorted last, once seen's slot numbers are no longer needed, so the clients end in ascending
    // id order.
    std::sort(impl.clients.begin(), impl.clients.end(),
              [](const ClientRefs& a, const ClientRefs& b) { return a.client < b.client; });
    return out;
}

} // namespace

std::expected<DecodedUpdate, Error> decode_update(std::span<const std::uint8_t> bytes) {
    return decode(bytes, false);
}

std::expected<DecodedUpdate, Error> decode_document(std::span<const std::uint8_t> bytes) {
    return decode(bytes, true);
}

} // namespace ydoc
