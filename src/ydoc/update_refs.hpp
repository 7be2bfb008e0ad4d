#pragma once

// An update as read from its bytes: its structs by client, not yet
// integrated, and its delete set.

#include "ydoc/item.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ydoc::detail {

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
